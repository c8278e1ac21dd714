// What the album window tests share: a program folder with photos, a
// catalogue and a settings file, the album opened as the switch opens it,
// and mouse presses sent to the window's controls.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <functional>
#include <memory>

#include "ProgramTest.h"
#include "album/Form4.h"
#include "album/Form5.h"
#include "camera/Form1.h"
#include "shared/Shared.h"
#include "store/Bitmap.h"
#include "store/Catalogue.h"
#include "store/ProgramFolder.h"
#include "store/Settings.h"
#include "store/Text.h"

// Readable failure messages for texts.
[[maybe_unused]] static void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace album_test {

// The photo numbered k: a small picture of its own pattern.
inline QImage Photo(int k) { return PatternImage(24, 18, k + 1); }

inline QString DateOf(int k) { return QStringLiteral("2026/12/%1").arg(k % 28 + 1, 2, 10, QLatin1Char('0')); }

inline QByteArray RowLine(const QString& file, const QString& date, const QString& comment) {
  return CatalogueRowLine(AlbumEntry{file, date, comment});
}

// A mouse button pressed and released over a control, or a double-click.
inline void SendMouse(QWidget* w, QEvent::Type type, Qt::MouseButton button) {
  const QPointF at(5, 5);
  QMouseEvent event(type, at, w->mapToGlobal(at), button,
                    type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button),
                    Qt::NoModifier);
  QCoreApplication::sendEvent(w, &event);
}
inline void Press(QWidget* w, Qt::MouseButton button) { SendMouse(w, QEvent::MouseButtonPress, button); }
inline void Click(QWidget* w) {
  SendMouse(w, QEvent::MouseButtonPress, Qt::LeftButton);
  SendMouse(w, QEvent::MouseButtonRelease, Qt::LeftButton);
}
inline void DoubleClick(QWidget* w) {
  Click(w);
  SendMouse(w, QEvent::MouseButtonDblClick, Qt::LeftButton);
  SendMouse(w, QEvent::MouseButtonRelease, Qt::LeftButton);
}

// Acts on the comment dialog once it is up. A dialog that never opens is
// noted by `opened` staying false; one left open is cancelled.
class DialogDriver {
 public:
  explicit DialogDriver(std::function<void(Form5*)> act) : act_(std::move(act)) {
    timer_.setSingleShot(true);
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      Form5* dialog = forms::Loaded<Form5>();
      if (!dialog) return;
      opened = true;
      shownText = dialog->Text1->text();
      forms::RunHandler([this, dialog] { act_(dialog); });
      if (forms::Loaded<Form5>() == dialog) forms::RunHandler([dialog] { dialog->Command2_Click(); });
    });
    timer_.start();
  }
  ~DialogDriver() { timer_.stop(); }
  bool opened = false;
  QString shownText;

 private:
  std::function<void(Form5*)> act_;
  QTimer timer_;
};

class AlbumFixture : public ProgramTest<> {
 protected:
  void SetUp() override {
    FreshProgram();
    AppSettings.AlbumLeft = 600;
    AppSettings.AlbumTop = 450;
    AppSettings.VersionLeft = 1110;
    AppSettings.VersionTop = 1170;
    // A blank picture of the test's own, smaller than a frame.
    blank = PatternImage(40, 30, 99);
    WriteBitmapFile(fake->path(kBlankPicture), blank);
    blank = LoadPictureFile(fake->path(kBlankPicture));
  }
  void TearDown() override {
    forms::DestroyAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // Photos 0 to n - 1: their pictures, their catalogue rows (comment
  // "c<k>" when `comments`), and the settings file counting them.
  void MakeAlbum(int n, int page = 0, bool comments = false) {
    QDir(fake->folder()).mkdir("album");
    QByteArray catalogue = kHeader;
    for (int k = 0; k < n; ++k) {
      // A photo is never written over an existing one: the fixture starts afresh.
      const QString photo = fake->path(QStringLiteral("/album/pic%1.pal").arg(k));
      QFile::remove(photo);
      WriteBitmapFile(photo, Photo(k));
      catalogue += RowLine(QStringLiteral("pic%1.pal").arg(k), DateOf(k),
                           comments ? QStringLiteral("c%1").arg(k) : QString());
    }
    WriteBytes(fake->path(kCatalogueFile), catalogue);
    WriteSettingsFile(n, page);
  }
  void WriteSettingsFile(int count, int page) {
    WriteBytes(fake->path(kSettingsFile),
               QStringLiteral("%1,150,300,600,450,1110,1170,%2\r\n").arg(count).arg(page).toLatin1());
  }

  // The album opened as the camera window's switch opens it.
  Form4* OpenAlbum(int photoCount, int page = 0) {
    SharedState.PhotoCount = static_cast<int16_t>(photoCount);
    AppSettings.SavedCount = static_cast<int16_t>(photoCount);
    AppSettings.AlbumPage = static_cast<int16_t>(page);
    RunUntilEnd([] { forms::Show<Form4>(); });
    return forms::Loaded<Form4>();
  }

  // The camera window started as main() starts it.
  Form1* StartCamera() {
    RunUntilEnd([] { forms::Show<Form1>(); });
    return forms::Loaded<Form1>();
  }

  // Lets the event loop run until the album's one-shot timer has ticked.
  static void Tick(Form4* form) {
    QElapsedTimer clock;
    clock.start();
    while (form->Timer1->isActive() && clock.elapsed() < 5000) QApplication::processEvents();
  }

  // What slot s shows: "blank", "p<k>" for photo k, "none" for an empty
  // frame, "?" for anything else; then number|date|comment.
  QString Slot(Form4* form, int s) const {
    const QImage& shown = form->Image1[s]->picture();
    QString picture = "?";
    if (shown.isNull()) {
      picture = "none";
    } else if (shown == blank) {
      picture = "blank";
    } else {
      for (int k = 0; k < 300; ++k) {
        if (shown == Photo(k).convertToFormat(shown.format())) {
          picture = QStringLiteral("p%1").arg(k);
          break;
        }
      }
    }
    return picture + "|" + form->Label3[s]->text() + "|" + form->Label1[s]->text() + "|" +
           form->Label2[s]->text();
  }
  // Slot s showing photo k without a comment, and a blank slot.
  static QString Shows(int k, const QString& comment = QString()) {
    return QStringLiteral("p%1| %1|%2|%3").arg(k).arg(DateOf(k), comment);
  }
  static QString Blank() { return "blank|||"; }

  // The page controls: Next, then Previous, as "on", "off" or "unset"
  // (neither picture shows: before the first tick).
  static QString Next(Form4* form) { return State(form->Image3, form->Image5, form->e_next); }
  static QString Previous(Form4* form) { return State(form->Image2, form->Image6, form->e_back); }
  static QString State(QWidget* red, QWidget* grey, QAction* item) {
    if (!red->isHidden() && grey->isHidden() && item->isEnabled()) return "on";
    if (red->isHidden() && !grey->isHidden() && !item->isEnabled()) return "off";
    if (red->isHidden() && grey->isHidden() && item->isEnabled()) return "unset";
    return "mixed";
  }

  QByteArray Settings() const { return ReadBytes(fake->path(kSettingsFile)); }
  QByteArray Catalogue() const { return ReadBytes(fake->path(kCatalogueFile)); }

  QImage blank;
};

}  // namespace album_test
