// What the windows take from the desktop: message boxes, the event loop, the
// date, the program's own file and instance, the screens and the placement
// of windows. The windows reach it through CurrentDesktop(), so a test can
// put a double in place of the desktop.
#pragma once

#include <QDate>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <memory>
#include <vector>

#include "platform/Platform.h"

class QWidget;

namespace platform {

class Desktop {
 public:
  virtual ~Desktop() = default;

  // A modal message box; a carriage return in the text starts a new line.
  // Returns the result code of the button chosen.
  virtual int MsgBox(const QString& text, int style, const QString& title) = 0;

  // Ends the program at once: no unload runs and nothing more is written.
  // Never returns: the real desktop exits the process, a double records the
  // end, closes every window and throws ProgramEnded.
  [[noreturn]] virtual void EndProgram() = 0;

  // One pass of the event loop.
  virtual void DoEvents() = 0;

  // Today's date as short-date text: always yyyy/MM/dd, the short date of the
  // Japanese system whose language the whole interface speaks, whatever the
  // locale, so every row of the catalogue has one form.
  virtual QString ShortDate() = 0;
  // Any day as the same short-date text.
  virtual QString ShortDateOf(const QDate& date);

  // The folder that holds the executable (no trailing separator except for
  // the root) and the executable's file name without its extension.
  virtual QString ProgramFolder() = 0;
  virtual QString ExeName() = 0;

  // True when another instance of the program runs in its folder, or when
  // that cannot be ruled out. The first call takes the instance lock, which
  // the process keeps until it dies.
  virtual bool PrevInstance() = 0;

  // The screen in pixels, and twips per pixel (15 at 96 dpi). "The screen" is
  // the primary screen: windows centre on it and take its twips per pixel.
  virtual QSize ScreenPixels() = 0;
  // Every screen's place and size on the desktop in pixels, the primary
  // screen first.
  virtual std::vector<QRect> Screens() { return {QRect(QPoint(0, 0), ScreenPixels())}; }
  virtual double TwipsPerPixelX() = 0;
  virtual double TwipsPerPixelY() = 0;

  // The frame the window system puts around a top-level window (title bar
  // included), in pixels; known before the window is first shown.
  virtual QMargins FrameMargins(QWidget* window) = 0;

  // The pointer's position on the screen, in pixels.
  virtual QPoint CursorPos() = 0;
  // Makes a window topmost and shows it, keeping its place and size.
  virtual void SetTopmostShow(QWidget* window) = 0;
  // Shows a window without activating it; the focus stays where it was.
  virtual void ShowNoActivate(QWidget* window) = 0;
};

// The process-wide desktop. Installs the real one on first use unless a test
// has installed a double.
Desktop& CurrentDesktop();
void InstallDesktop(std::shared_ptr<Desktop> desktop);

}  // namespace platform
