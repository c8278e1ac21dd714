// The desktop's windows on the X server: the pointer, topmost and
// non-activating shows, and the frame the window manager gives a window.
#include <QLayout>
#include <QWidget>
#include <QWindow>
#include <map>
#include <optional>

#include "platform/X11Connection.h"
#include "platform/X11Desktop.h"

namespace platform::x11 {
namespace {

// Adds window flags; a shown window keeps its native window and stays shown
// (QWidget::setWindowFlags would hide it).
void AddFlags(QWidget* window, Qt::WindowFlags flags) {
  if ((window->windowFlags() & flags) == flags) return;
  const Qt::WindowFlags all = window->windowFlags() | flags;
  if (window->isVisible() && window->windowHandle()) {
    window->overrideWindowFlags(all);
    window->windowHandle()->setFlags(all);
  } else {
    window->setWindowFlags(all);
  }
}

}  // namespace

QPoint CursorPos() {
  const Connection* x = X();
  if (!x) return {};
  Reply<xcb_query_pointer_reply_t> r(
      xcb_query_pointer_reply(x->c, xcb_query_pointer(x->c, x->root), nullptr));
  return r ? QPoint(r->root_x, r->root_y) : QPoint();
}

void SetTopmostShow(QWidget* window) {
  window = window->window();
  const bool wasShown = window->isVisible();
  // Before the first map Qt puts _NET_WM_STATE_ABOVE on the window itself.
  AddFlags(window, Qt::WindowStaysOnTopHint);
  window->setAttribute(Qt::WA_ShowWithoutActivating);
  window->show();
  const Connection* x = X();
  if (x && wasShown && WindowManagerRuns(*x)) {
    // A mapped window asks the manager (1 = add).
    SendToRoot(*x, window->winId(), (*x)[kNetWmState], {1, (*x)[kNetWmStateAbove], 0, 1, 0});
  }
  window->raise();
}

void ShowNoActivate(QWidget* window) {
  window = window->window();
  AddFlags(window, Qt::WindowDoesNotAcceptFocus);
  window->setAttribute(Qt::WA_ShowWithoutActivating);
  window->show();
}

QMargins FrameMargins(QWidget* window) {
  window = window->window();
  const Connection* x = X();
  if (!x || !WindowManagerRuns(*x)) return {};
  // A window without a frame, or one the manager never sees, gets none.
  if (window->windowFlags() & (Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint)) return {};
  // The native window is made now, also when the answer is known: Qt takes a
  // position set before that for the frame's, and one set after it for the
  // inside's, and the caller places the inside.
  (void)window->winId();
  // Frames depend on the kind of window and on whether it can be resized
  // (openbox gives a resizable window a grip along its bottom), so the answer
  // is kept per flags and fixed size.
  static std::map<std::pair<int, bool>, QMargins> known;
  // A layout that fixes the size does so when it first runs; before that the
  // window would still count as resizable.
  if (QLayout* layout = window->layout()) layout->activate();
  const std::pair<int, bool> key{int(window->windowFlags()), window->minimumSize() == window->maximumSize()};
  if (auto it = known.find(key); it != known.end()) return it->second;

  const xcb_window_t w = window->winId();  // creates the native window with its size hints
  std::vector<uint32_t> extents;
  if (window->isVisible()) extents = ReadCardinals(*x, w, (*x)[kNetFrameExtents]);
  if (extents.size() < 4) {
    // The program's start waits here for the manager's answer, which comes
    // within a millisecond or two: on the window's property change where
    // events can be had, else looking often.
    const OwnConnection* own = Own();
    std::optional<WindowEvents> events;
    if (own) events.emplace(*own, w, XCB_EVENT_MASK_PROPERTY_CHANGE);
    // An earlier answer on this window may be for other size hints.
    xcb_delete_property(x->c, w, (*x)[kNetFrameExtents]);
    SendToRoot(*x, w, (*x)[kNetRequestFrameExtents], {0, 0, 0, 0, 0});
    auto answered = [&] {
      extents = ReadCardinals(*x, w, (*x)[kNetFrameExtents]);
      return extents.size() >= 4;
    };
    const auto limit = std::chrono::milliseconds(200);
    if (events)
      events->WaitForProperty((*x)[kNetFrameExtents], limit, answered);
    else
      WaitUntil(limit, answered, std::chrono::microseconds(250));
  }
  if (extents.size() < 4) return {};  // no answer: not kept, ask again next time
  const QMargins margins{int(extents[0]), int(extents[2]), int(extents[1]), int(extents[3])};
  known[key] = margins;
  return margins;
}

}  // namespace platform::x11
