#include "platform/Controls.h"

#include <QMouseEvent>
#include <QPainter>

#include "store/Bitmap.h"

namespace forms {

Label::Label(const QString& text, QWidget* parent, Qt::Alignment horizontal) : QLabel(text, parent) {
  SetAlignment(horizontal);
}

void Label::SetAlignment(Qt::Alignment horizontal) {
  setAlignment((horizontal & Qt::AlignHorizontal_Mask) | Qt::AlignTop);
}

Button::Button(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {
  // Without tracking, Qt sends move events only while a mouse button is held.
  setMouseTracking(true);
  setAutoDefault(false);
}

void Button::mouseMoveEvent(QMouseEvent* event) {
  QPushButton::mouseMoveEvent(event);
  event->accept();
  emit mouseMoved();
}

Picture::Picture(QWidget* parent) : QLabel(parent) {
  setMouseTracking(true);
  setAttribute(Qt::WA_NoMousePropagation);
}

void Picture::SetPicture(const QImage& image) {
  picture_ = image;
  Rescale();
  update();
}

void Picture::Rescale() {
  const QSize box = contentsRect().size();
  if (picture_.isNull() || box.isEmpty()) {
    // Drops the old copy, so painting leaves just the frame.
    shown_ = QImage();
    return;
  }
  if (picture_.width() <= box.width() && picture_.height() <= box.height()) {
    shown_ = picture_;
  } else {
    // Scaled once when the picture is set, so painting costs nothing. A shot
    // or a photo takes the cheap block average (a full-HD shot in about a
    // millisecond); other pictures Qt's smooth scaling.
    const QSize size = FitWithin(picture_.size(), box);
    shown_ = ScaleDownOpaque(picture_, size);
    if (shown_.isNull()) shown_ = picture_.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
}

void Picture::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  // Starts again from picture_, so repeated resizing doesn't add up scaling losses.
  Rescale();
}

void Picture::paintEvent(QPaintEvent* event) {
  QLabel::paintEvent(event);  // the frame
  if (shown_.isNull()) return;
  QPainter painter(this);
  const QRect area = contentsRect();
  QPoint at = area.topLeft();
  if (centred_) at += QPoint((area.width() - shown_.width()) / 2, (area.height() - shown_.height()) / 2);
  painter.setClipRect(area);
  painter.drawImage(at, shown_);
}

void Picture::mouseMoveEvent(QMouseEvent* event) {
  event->accept();
  emit mouseMoved();
}

void Picture::mousePressEvent(QMouseEvent* event) {
  event->accept();
  pressedInside_ = event->button() == Qt::LeftButton;
  emit pressed(event->button());
}

void Picture::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  // Qt sends the release here even when the pointer has left the control, hence the bounds test.
  if (event->button() == Qt::LeftButton && pressedInside_ && rect().contains(event->position().toPoint()))
    emit clicked();
  pressedInside_ = false;
}

// This leaves pressedInside_ false, so the release ending a double-click emits no second
// clicked().
void Picture::mouseDoubleClickEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() == Qt::LeftButton) emit doubleClicked();
}

}  // namespace forms
