// What the shot takes from the screen: bringing the subject window (or the
// program's own) to the front, and pressing PrintScreen. The windows reach it
// through CurrentScreen(), so a test can put a double in its place.
#pragma once

#include <QString>
#include <memory>

namespace platform {

class Screen {
 public:
  virtual ~Screen() = default;

  // Brings the top-level window with this title to the front: an exact title
  // first, else the first whose title begins with it. Failure 5 when none.
  virtual void AppActivate(const QString& title) = 0;

  // Does what the system does for a press of PrintScreen: the whole screen
  // goes onto the clipboard as a picture.
  virtual void PressPrintScreen() = 0;
};

// The process-wide screen. Installs the real one on first use unless a test
// has installed a double.
Screen& CurrentScreen();
void InstallScreen(std::shared_ptr<Screen> screen);

}  // namespace platform
