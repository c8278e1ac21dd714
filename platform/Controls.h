// The standard controls the windows are built of, with the events the
// windows handle: a button and a picture that report mouse movement, clicks,
// presses and double-clicks.
#pragma once

#include <QImage>
#include <QLabel>
#include <QPushButton>

namespace forms {

// A label: its text stands at the top of its box, as the design's labels
// draw it, with the horizontal alignment given (left unless told); never
// centred vertically, so labels of different heights side by side share
// their first line.
class Label : public QLabel {
  Q_OBJECT
 public:
  explicit Label(const QString& text, QWidget* parent, Qt::Alignment horizontal = Qt::AlignLeft);
  // Sets the horizontal alignment; the text stays at the top.
  void SetAlignment(Qt::Alignment horizontal);
};

// A command button that reports the pointer moving over it.
class Button : public QPushButton {
  Q_OBJECT
 public:
  explicit Button(const QString& caption, QWidget* parent);
 signals:
  void mouseMoved();

 protected:
  void mouseMoveEvent(QMouseEvent* event) override;
};

// A picture control: shows a picture, scaled down to fit its box when it is
// larger (aspect kept, never stretched or enlarged), and reports the mouse.
class Picture : public QLabel {
  Q_OBJECT
 public:
  explicit Picture(QWidget* parent);
  // Sets the picture; a null image leaves the control without one.
  void SetPicture(const QImage& image);
  const QImage& picture() const { return picture_; }
  bool HasPicture() const { return !picture_.isNull(); }
  // Where the picture is drawn: the top-left corner of the box, or centred.
  void SetCentred(bool centred) { centred_ = centred; }

 signals:
  void mouseMoved();
  void clicked();
  void doubleClicked();
  void pressed(Qt::MouseButton button);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Rescale();
  QImage picture_;
  QImage shown_;
  bool centred_ = false;
  bool pressedInside_ = false;
};

}  // namespace forms
