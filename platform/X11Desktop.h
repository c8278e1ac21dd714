// The X11 side of the platform layer: the only code that talks to the X
// server (X11Connection, X11Activation, X11Grab and X11Windows).
// Everything here works on the X connection Qt's xcb platform has opened;
// without one (another Qt platform) each call does nothing and reports so.
#pragma once

#include <QImage>
#include <QMargins>
#include <QPoint>
#include <QString>

class QWidget;

namespace platform::x11 {

// True when Qt runs on an X server.
bool Available();

// Activates the top-level window whose title is `title`, else the topmost
// whose title begins with it. Titles are read from _NET_WM_NAME and WM_NAME.
// With a window manager, asks it through _NET_ACTIVE_WINDOW and waits (up to
// 300 ms each, on the root's events) until it names the window active and
// stacks it on top; without one, raises and focuses the window itself. Then
// waits (up to 300 ms a ping, through _NET_WM_PING) until the window's
// program has drawn what came into view, so a screen grab right after shows
// it. With SOMORINA_X11_LOG set, says on standard error how the ping went.
// Returns false when no window matches.
bool ActivateByTitle(const QString& title);

// A picture of the whole screen (the root window), Format_RGB32, opaque: on
// any TrueColor visual (15, 16, 24, 30 or 32 bits, whatever its masks),
// through MIT-SHM when the server offers it, else a plain GetImage. On the
// usual 0x??RRGGBB pixels the picture is the shared segment the server wrote,
// reused once the picture and its copies have gone. Null when it fails or the
// visual is not TrueColor.
QImage GrabScreen();

// The pointer's position on the root window, in pixels.
QPoint CursorPos();

// Topmost and shown, keeping place and size (the window need not be mapped).
void SetTopmostShow(QWidget* window);
// Mapped without taking the focus.
void ShowNoActivate(QWidget* window);

// The frame extents the window manager will give this window; zero margins
// without a window manager.
QMargins FrameMargins(QWidget* window);

}  // namespace platform::x11
