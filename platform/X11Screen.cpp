#include "platform/X11Screen.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include "platform/Platform.h"
#include "platform/X11Desktop.h"

namespace platform {

void X11Screen::AppActivate(const QString& title) {
  if (!x11::ActivateByTitle(title)) Raise(errInvalidCall);
}

void X11Screen::PressPrintScreen() {
  // The key replaces the clipboard whatever comes of the grab: when there is
  // no picture, the clipboard is taken over empty, so no picture another
  // program left there passes for the shot.
  QImage screen = x11::GrabScreen();
  if (screen.isNull())
    QGuiApplication::clipboard()->setMimeData(new QMimeData);
  else
    QGuiApplication::clipboard()->setImage(screen);
}

}  // namespace platform
