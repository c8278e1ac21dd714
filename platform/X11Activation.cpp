// Window activation by title on the X server: the top-level windows and
// their titles, the request to the window manager (or, without one, the
// raise and focus), and the wait until the window has drawn.
#include <QGuiApplication>
#include <QWindow>
#include <cstdio>
#include <optional>

#include "platform/X11Connection.h"
#include "platform/X11Desktop.h"

namespace platform::x11 {
namespace {

struct TopLevel {
  xcb_window_t client;  // the window that carries the title
  xcb_window_t frame;   // its ancestor among the root's children (itself without a frame)
  QString netName;      // _NET_WM_NAME
  QString wmName;       // WM_NAME
};

// Reads both titles of every candidate with one round trip for all of them.
void ReadTitles(const Connection& x, std::vector<TopLevel>& windows) {
  std::vector<xcb_get_property_cookie_t> cookies;
  cookies.reserve(windows.size() * 2);
  for (const TopLevel& w : windows) {
    cookies.push_back(AskProperty(x.c, w.client, x[kNetWmName]));
    cookies.push_back(AskProperty(x.c, w.client, x[kWmName]));
  }
  for (std::size_t i = 0; i < windows.size(); ++i) {
    windows[i].netName = PropertyText(x, PropertyReply(x.c, cookies[2 * i]));
    windows[i].wmName = PropertyText(x, PropertyReply(x.c, cookies[2 * i + 1]));
  }
}

std::vector<xcb_window_t> Children(const Connection& x, xcb_window_t parent) {
  Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(x.c, xcb_query_tree(x.c, parent), nullptr));
  if (!tree) return {};
  const xcb_window_t* kids = xcb_query_tree_children(tree.p);
  return std::vector<xcb_window_t>(kids, kids + xcb_query_tree_children_length(tree.p));
}

// The managed clients, bottom to top, from the manager's stacking list.
std::vector<TopLevel> ClientsFromStackingList(const Connection& x) {
  std::vector<uint32_t> list = ReadCardinals(x, x.root, x[kNetClientListStacking]);
  std::vector<TopLevel> windows;
  for (uint32_t w : list) windows.push_back({w, w, {}, {}});
  return windows;
}

// The root's children, bottom to top, one level down into frames: a child
// that carries WM_STATE or a title is a client itself; otherwise its own
// children that do are. Without a window manager only mapped windows count;
// with one, WM_STATE marks what it manages (iconic windows are unmapped).
std::vector<TopLevel> ClientsFromTree(const Connection& x, bool managed) {
  struct Probe {
    xcb_window_t window;
    xcb_window_t frame;
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_property_cookie_t state, netName, wmName;
  };
  auto ask = [&](xcb_window_t w, xcb_window_t frame) {
    return Probe{w,
                 frame,
                 xcb_get_window_attributes(x.c, w),
                 AskProperty(x.c, w, x[kWmState], XCB_GET_PROPERTY_TYPE_ANY, 2),
                 AskProperty(x.c, w, x[kNetWmName], XCB_GET_PROPERTY_TYPE_ANY, 0),
                 AskProperty(x.c, w, x[kWmName], XCB_GET_PROPERTY_TYPE_ANY, 0)};
  };
  // Returns 1 for a client, 0 for a window to look into, -1 to skip.
  auto judge = [&](const Probe& p) {
    Reply<xcb_get_window_attributes_reply_t> attr(
        xcb_get_window_attributes_reply(x.c, p.attributes, nullptr));
    auto state = PropertyReply(x.c, p.state);
    auto net = PropertyReply(x.c, p.netName);
    auto wm = PropertyReply(x.c, p.wmName);
    if (!attr || attr->override_redirect) return -1;
    const bool viewable = attr->map_state == XCB_MAP_STATE_VIEWABLE;
    const bool hasState = state && state->type != XCB_NONE;
    const bool hasTitle = (net && net->type != XCB_NONE) || (wm && wm->type != XCB_NONE);
    if (managed) {
      if (!hasState) return 0;  // a frame, mapped or not (an iconic client's is not)
      const auto s = Cardinals(state);
      return !s.empty() && s[0] != 0 ? 1 : -1;  // 0 is WithdrawnState
    }
    if (!viewable) return -1;
    if (hasState || hasTitle) return 1;
    return 0;
  };

  std::vector<Probe> top;
  for (xcb_window_t w : Children(x, x.root)) top.push_back(ask(w, w));
  std::vector<TopLevel> windows;
  for (const Probe& p : top) {
    const int verdict = judge(p);
    if (verdict == 1) {
      windows.push_back({p.window, p.frame, {}, {}});
    } else if (verdict == 0) {
      std::vector<Probe> inner;
      for (xcb_window_t w : Children(x, p.window)) inner.push_back(ask(w, p.window));
      for (const Probe& q : inner) {
        if (judge(q) == 1) windows.push_back({q.window, q.frame, {}, {}});
      }
    }
  }
  return windows;
}

// The window to activate for `title`: an exact title anywhere, else the
// topmost that begins with it. Null when none does.
const TopLevel* Match(const std::vector<TopLevel>& windows, const QString& title) {
  for (const TopLevel& w : windows) {
    if (w.netName == title || w.wmName == title) return &w;
  }
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    if (it->netName.startsWith(title) || it->wmName.startsWith(title)) return &*it;
  }
  return nullptr;
}

bool IsOurs(xcb_window_t window) {
  for (QWindow* w : QGuiApplication::allWindows()) {
    if (w->handle() && w->winId() == window) return true;
  }
  return false;
}

bool AnswersPing(const Connection& x, xcb_window_t client) {
  for (uint32_t protocol : ReadCardinals(x, client, x[kWmProtocols])) {
    if (protocol == x[kNetWmPing]) return true;
  }
  return false;
}

// Whether the platform layer reports what its waits got (SOMORINA_X11_LOG set
// and not empty): one line on standard error each, for the tests to read.
bool Logging() {
  static const bool on = [] {
    const char* v = std::getenv("SOMORINA_X11_LOG");
    return v && *v;
  }();
  return on;
}

void Log(const char* what, xcb_window_t window) {
  if (!Logging()) return;
  std::fprintf(stderr, "x11: %s 0x%x\n", what, unsigned(window));
  std::fflush(stderr);
}

// Sends _NET_WM_PING to the client and waits for its answer on the root.
bool Ping(const Connection& x, WindowEvents& events, xcb_window_t client, uint32_t stamp,
          std::chrono::milliseconds limit) {
  xcb_client_message_event_t ping{};
  ping.response_type = XCB_CLIENT_MESSAGE;
  ping.format = 32;
  ping.window = client;
  ping.type = x[kWmProtocols];
  ping.data.data32[0] = x[kNetWmPing];
  ping.data.data32[1] = stamp;
  ping.data.data32[2] = client;
  xcb_connection_t* c = events.own().c;
  xcb_send_event(c, 0, client, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ping));
  xcb_flush(c);
  return events.WaitFor(std::chrono::steady_clock::now() + limit, [&](xcb_generic_event_t* e) {
    if ((e->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
    const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(e);
    return m->type == x[kWmProtocols] && m->data.data32[0] == x[kNetWmPing] && m->data.data32[1] == stamp &&
           m->data.data32[2] == client;
  });
}

// A window that comes out from under others has to repaint what was hidden,
// and the screen taken right after would show the old picture there. The
// program answers a ping in the same pass of its event loop in which it
// takes the expose events; the answer to a second ping comes after that
// pass has drawn. Programs that do not answer pings are not waited for; one
// that offers pings and never answers costs the limit once.
void WaitUntilDrawn(const Connection& x, WindowEvents* events, xcb_window_t client) {
  if (IsOurs(client)) return;
  if (!AnswersPing(x, client)) return Log("ping not offered by", client);
  if (!events) return;
  static uint32_t stamp = 0;
  for (int i = 0; i < 2; ++i) {
    if (!Ping(x, *events, client, ++stamp, std::chrono::milliseconds(300)))
      return Log("ping unanswered by", client);
  }
  Log("ping answered by", client);
}

}  // namespace

bool ActivateByTitle(const QString& title) {
  const Connection* x = X();
  if (!x) return false;
  const bool managed = WindowManagerRuns(*x);
  std::vector<TopLevel> windows;
  if (managed) windows = ClientsFromStackingList(*x);
  if (windows.empty()) windows = ClientsFromTree(*x, managed);
  ReadTitles(*x, windows);
  const TopLevel* target = Match(windows, title);
  if (!target) return false;
  const xcb_window_t client = target->client;

  const OwnConnection* own = Own();
  std::optional<WindowEvents> events;
  if (own) events.emplace(*own);

  if (managed) {
    // Source 2 (a pager): the manager raises it and gives it the focus
    // whatever its focus-stealing rules; an iconic window comes back.
    SendToRoot(*x, client, (*x)[kNetActiveWindow], {2, XCB_CURRENT_TIME, 0, 0, 0});
    auto active = [&] {
      std::vector<uint32_t> active = ReadCardinals(*x, x->root, (*x)[kNetActiveWindow]);
      return !active.empty() && active[0] == client;
    };
    // The manager may name the window active before it has raised it; the
    // picture wants it on top, so wait for the stacking order too.
    auto onTop = [&] {
      std::vector<uint32_t> stacking = ReadCardinals(*x, x->root, (*x)[kNetClientListStacking]);
      return !stacking.empty() && stacking.back() == client;
    };
    const auto limit = std::chrono::milliseconds(300);
    if (events) {
      if (!events->WaitForProperty((*x)[kNetActiveWindow], limit, active)) Log("not named active:", client);
      if (!events->WaitForProperty((*x)[kNetClientListStacking], limit, onTop))
        Log("not stacked on top:", client);
    } else {
      WaitUntil(limit, active);
      WaitUntil(limit, onTop);
    }
    WaitUntilDrawn(*x, events ? &*events : nullptr, client);
    return true;
  }
  const uint32_t above = XCB_STACK_MODE_ABOVE;
  Check(*x, xcb_configure_window_checked(x->c, target->frame, XCB_CONFIG_WINDOW_STACK_MODE, &above));
  Check(*x, xcb_set_input_focus_checked(x->c, XCB_INPUT_FOCUS_PARENT, client, XCB_CURRENT_TIME));
  std::free(xcb_get_input_focus_reply(x->c, xcb_get_input_focus(x->c), nullptr));
  WaitUntilDrawn(*x, events ? &*events : nullptr, client);
  return true;
}

}  // namespace platform::x11
