// The xcb connection the X11 files of the platform layer share: Qt's own
// connection with its atoms, a connection of the program's own for the waits
// that need events, and small helpers for replies, properties and messages
// to the root. Internal to the platform layer's X11 files.
//
// Qt reads its connection's events on its own thread, so nothing here waits
// for an event on it: the waits (for the manager to name a window active and
// stack it on top, for a window to have drawn, for frame extents) take their
// events on the own connection. Every request that could fail asks for its
// error back, so no error lands in Qt's event stream.
#pragma once

#include <poll.h>
#include <xcb/xcb.h>

#include <QString>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <thread>
#include <vector>

namespace platform::x11 {

enum Atom {
  kUtf8String,
  kCompoundText,
  kWmName,
  kWmState,
  kNetWmName,
  kNetSupportingWmCheck,
  kNetClientList,
  kNetClientListStacking,
  kNetActiveWindow,
  kNetWmState,
  kNetWmStateAbove,
  kNetRequestFrameExtents,
  kNetFrameExtents,
  kWmProtocols,
  kNetWmPing,
  kAtomCount
};

struct Connection {
  xcb_connection_t* c = nullptr;
  xcb_screen_t* screen = nullptr;
  xcb_window_t root = XCB_NONE;
  xcb_atom_t atoms[kAtomCount] = {};

  xcb_atom_t operator[](Atom a) const { return atoms[a]; }
};

xcb_connection_t* QtConnection();

// The connection Qt opened, with the root of the screen DISPLAY names and the
// atoms interned once. Null without an X server.
const Connection* X();

template <typename T>
struct Reply {
  T* p = nullptr;
  Reply() = default;
  explicit Reply(T* reply) : p(reply) {}
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  Reply(Reply&& o) noexcept : p(o.p) { o.p = nullptr; }
  ~Reply() { std::free(p); }
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

// A property's reply; its value is read with the helpers below.
Reply<xcb_get_property_reply_t> PropertyReply(xcb_connection_t* c, xcb_get_property_cookie_t cookie);

xcb_get_property_cookie_t AskProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property,
                                      xcb_atom_t type = XCB_GET_PROPERTY_TYPE_ANY, uint32_t longs = 1 << 16);

std::vector<uint32_t> Cardinals(const Reply<xcb_get_property_reply_t>& r);
std::vector<uint32_t> ReadCardinals(const Connection& x, xcb_window_t w, xcb_atom_t property);

// A text property as Unicode, whatever encoding its type names.
QString PropertyText(const Connection& x, const Reply<xcb_get_property_reply_t>& r);

// The window manager's check window, or none when no EWMH manager runs: the
// root names a child that names itself.
xcb_window_t WindowManagerCheck(const Connection& x);
bool WindowManagerRuns(const Connection& x);

void SendToRoot(const Connection& x, xcb_window_t window, xcb_atom_t type,
                std::initializer_list<uint32_t> data);

// Whether a checked request went through; its error, if any, is dropped.
bool Check(const Connection& x, xcb_void_cookie_t cookie);

// Polls `done` every few milliseconds for up to `limit`.
template <typename Done>
bool WaitUntil(std::chrono::milliseconds limit, Done done,
               std::chrono::microseconds interval = std::chrono::milliseconds(3)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(interval);
  }
}

// A connection of our own, for the one wait that needs events: Qt's event
// thread takes every event that arrives on Qt's connection.
struct OwnConnection {
  xcb_connection_t* c = nullptr;
  xcb_window_t root = XCB_NONE;
};

// Null when no connection of our own can be opened.
const OwnConnection* Own();

// A window's events on the own connection while a wait runs, by default the
// root's during an activation: its property changes (the manager's active
// window and stacking list), and the pings' answers, which clients send to
// the root with SubstructureNotify (as EWMH asks) or, as Qt does, with
// StructureNotify. Selected before the request that brings the change goes
// out, so no change is missed.
class WindowEvents {
 public:
  explicit WindowEvents(const OwnConnection& own, xcb_window_t window = XCB_NONE,
                        uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                        XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY)
      : own_(own), window_(window ? window : own.root) {
    xcb_change_window_attributes(own_.c, window_, XCB_CW_EVENT_MASK, &mask);
    Sync();
  }
  ~WindowEvents() {
    const uint32_t none = 0;
    xcb_change_window_attributes(own_.c, window_, XCB_CW_EVENT_MASK, &none);
    Sync();
    while (xcb_generic_event_t* e = xcb_poll_for_event(own_.c)) std::free(e);
  }
  WindowEvents(const WindowEvents&) = delete;
  WindowEvents& operator=(const WindowEvents&) = delete;

  const OwnConnection& own() const { return own_; }

  // Hands each event to `take` until it returns true or `end` has passed.
  template <typename Take>
  bool WaitFor(std::chrono::steady_clock::time_point end, Take take) {
    for (;;) {
      while (xcb_generic_event_t* e = xcb_poll_for_event(own_.c)) {
        const bool done = take(e);
        std::free(e);
        if (done) return true;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0 || xcb_connection_has_error(own_.c)) return false;
      pollfd p{xcb_get_file_descriptor(own_.c), POLLIN, 0};
      poll(&p, 1, int(left.count()) + 1);
    }
  }

  // Waits until `done` holds, looking again at each change of the root's
  // `property`.
  template <typename Done>
  bool WaitForProperty(xcb_atom_t property, std::chrono::milliseconds limit, Done done) {
    if (done()) return true;
    return WaitFor(std::chrono::steady_clock::now() + limit, [&](xcb_generic_event_t* e) {
      if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
      const auto* n = reinterpret_cast<const xcb_property_notify_event_t*>(e);
      return n->window == window_ && n->atom == property && done();
    });
  }

 private:
  void Sync() { std::free(xcb_get_input_focus_reply(own_.c, xcb_get_input_focus(own_.c), nullptr)); }

  const OwnConnection& own_;
  xcb_window_t window_;
};

}  // namespace platform::x11
