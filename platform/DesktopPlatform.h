// The real desktop: Qt for windows, message boxes and the event loop, the X
// server (X11Desktop) for the frames, the pointer and the hint window's
// placement.
#pragma once

#include <functional>

#include "platform/Desktop.h"

namespace platform {

class DesktopPlatform : public Desktop {
 public:
  ~DesktopPlatform() override;
  int MsgBox(const QString& text, int style, const QString& title) override;
  [[noreturn]] void EndProgram() override;
  void DoEvents() override;
  QString ShortDate() override;
  QString ProgramFolder() override;
  QString ExeName() override;
  bool PrevInstance() override;
  QSize ScreenPixels() override;
  std::vector<QRect> Screens() override;
  double TwipsPerPixelX() override;
  double TwipsPerPixelY() override;
  QMargins FrameMargins(QWidget* window) override;
  QPoint CursorPos() override;
  void SetTopmostShow(QWidget* window) override;
  void ShowNoActivate(QWidget* window) override;

 private:
  int instanceLock_ = -1;
  bool instanceChecked_ = false;
  bool otherInstance_ = false;
};

// Catches SIGTERM, SIGHUP and SIGINT (a logout, a shutdown, Ctrl+C): the
// handler only writes a byte into a pipe, which the event loop reads; there
// the ending starts (message boxes open get their answer without the user)
// and `onEnd` runs. A signal the program was started ignoring stays ignored;
// once the ending has begun, a second signal ends the program at once.
void WatchEndSignals(std::function<void()> onEnd);

// Runs `onLost` when the connection to the X server breaks. Qt then ends
// the process at once (exit(1)) and leaves no hook of its own but the
// warning it writes just before, which this watches for; `onLost` runs there,
// on the event loop's thread, and must not touch the display.
void WatchDisplayLoss(std::function<void()> onLost);

// Fonts and application-wide settings every run shares: the Japanese fonts
// the windows name are mapped onto the installed Japanese fonts.
void SetupApplication();

}  // namespace platform
