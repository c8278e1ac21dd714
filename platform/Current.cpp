// The process-wide desktop, screen and clipboard: the real ones unless a
// test has installed doubles.
#include "platform/Clipboard.h"
#include "platform/Desktop.h"
#include "platform/DesktopPlatform.h"
#include "platform/QtClipboard.h"
#include "platform/Screen.h"
#include "platform/X11Screen.h"
#include "store/ProgramFolder.h"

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

// The file layer keeps the program's files in the desktop's program folder
// and writes dates as the desktop does.
void GiveProgramFolder(Desktop* d) {
  if (!d) {
    store::SetProgramFolder({});
    return;
  }
  store::SetProgramFolder({d->ProgramFolder(), [d](const QDate& day) { return d->ShortDateOf(day); }});
}

}  // namespace

Desktop& CurrentDesktop() {
  if (!desktop) {
    desktop = std::make_shared<DesktopPlatform>();
    GiveProgramFolder(desktop.get());
  }
  return *desktop;
}
void InstallDesktop(std::shared_ptr<Desktop> d) {
  desktop = std::move(d);
  GiveProgramFolder(desktop.get());
}

Screen& CurrentScreen() { return Installed<Screen, X11Screen>(screen); }
void InstallScreen(std::shared_ptr<Screen> s) { screen = std::move(s); }

Clipboard& CurrentClipboard() { return Installed<Clipboard, QtClipboard>(clipboard); }
void InstallClipboard(std::shared_ptr<Clipboard> c) { clipboard = std::move(c); }

}  // namespace platform
