// The process-wide desktop, screen and clipboard: the real ones unless a
// test has installed doubles.
#include "platform/Clipboard.h"
#include "platform/Desktop.h"
#include "platform/DesktopPlatform.h"
#include "platform/QtClipboard.h"
#include "platform/Screen.h"
#include "platform/X11Screen.h"

namespace platform {

namespace {

// The one installed `Service`, made as `Real` on first use.
template <class Service, class Real>
Service& Installed(std::shared_ptr<Service>& slot) {
  if (!slot) slot = std::make_shared<Real>();
  return *slot;
}

std::shared_ptr<Desktop> desktop;
std::shared_ptr<Screen> screen;
std::shared_ptr<Clipboard> clipboard;

}  // namespace

Desktop& CurrentDesktop() { return Installed<Desktop, DesktopPlatform>(desktop); }
void InstallDesktop(std::shared_ptr<Desktop> d) { desktop = std::move(d); }

Screen& CurrentScreen() { return Installed<Screen, X11Screen>(screen); }
void InstallScreen(std::shared_ptr<Screen> s) { screen = std::move(s); }

Clipboard& CurrentClipboard() { return Installed<Clipboard, QtClipboard>(clipboard); }
void InstallClipboard(std::shared_ptr<Clipboard> c) { clipboard = std::move(c); }

}  // namespace platform
