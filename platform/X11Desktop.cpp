// The X11 side of the desktop, on the xcb connection Qt's xcb platform uses.
//
// Qt reads that connection's events on its own thread, so nothing here waits
// for an event on it: the activation's waits (for the manager to name the
// window active and stack it on top, and for the window to have drawn) take
// the root's events on a connection of their own. Every request that could
// fail asks for its error back, so no error lands in Qt's event stream.
#include "platform/X11Desktop.h"

#include <iconv.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QLayout>
#include <QWidget>
#include <QWindow>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <thread>
#include <vector>


namespace platform::x11 {
namespace {

// ---- the connection and its atoms ----------------------------------------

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

const char* const kAtomNames[kAtomCount] = {
    "UTF8_STRING",
    "COMPOUND_TEXT",
    "WM_NAME",
    "WM_STATE",
    "_NET_WM_NAME",
    "_NET_SUPPORTING_WM_CHECK",
    "_NET_CLIENT_LIST",
    "_NET_CLIENT_LIST_STACKING",
    "_NET_ACTIVE_WINDOW",
    "_NET_WM_STATE",
    "_NET_WM_STATE_ABOVE",
    "_NET_REQUEST_FRAME_EXTENTS",
    "_NET_FRAME_EXTENTS",
    "WM_PROTOCOLS",
    "_NET_WM_PING",
};

struct Connection {
  xcb_connection_t* c = nullptr;
  xcb_screen_t* screen = nullptr;
  xcb_window_t root = XCB_NONE;
  xcb_atom_t atoms[kAtomCount] = {};

  xcb_atom_t operator[](Atom a) const { return atoms[a]; }
};

xcb_connection_t* QtConnection() {
  if (!qGuiApp) return nullptr;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

// The connection Qt opened, with the root of the screen DISPLAY names and the
// atoms interned once. Null without an X server.
const Connection* X() {
  static Connection conn;
  static bool tried = false;
  if (tried) return conn.c ? &conn : nullptr;
  xcb_connection_t* c = QtConnection();
  if (!c) return nullptr;  // not cached: Qt may not have started yet
  tried = true;

  int screenNumber = 0;
  int displayNumber = 0;
  char* host = nullptr;
  if (!xcb_parse_display(nullptr, &host, &displayNumber, &screenNumber)) screenNumber = 0;
  std::free(host);
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  xcb_screen_t* first = it.data;
  for (int i = 0; it.rem && i < screenNumber; ++i) xcb_screen_next(&it);
  conn.screen = it.rem ? it.data : first;
  if (!conn.screen) return nullptr;
  conn.root = conn.screen->root;

  xcb_intern_atom_cookie_t cookies[kAtomCount];
  for (int i = 0; i < kAtomCount; ++i)
    cookies[i] = xcb_intern_atom(c, 0, std::strlen(kAtomNames[i]), kAtomNames[i]);
  for (int i = 0; i < kAtomCount; ++i) {
    if (xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, cookies[i], nullptr)) {
      conn.atoms[i] = r->atom;
      std::free(r);
    }
  }
  conn.c = c;
  return &conn;
}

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
Reply<xcb_get_property_reply_t> PropertyReply(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
  xcb_generic_error_t* error = nullptr;
  Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(c, cookie, &error));
  std::free(error);
  return r;
}

xcb_get_property_cookie_t AskProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property,
                                      xcb_atom_t type = XCB_GET_PROPERTY_TYPE_ANY, uint32_t longs = 1 << 16) {
  return xcb_get_property(c, 0, w, property, type, 0, longs);
}

std::vector<uint32_t> Cardinals(const Reply<xcb_get_property_reply_t>& r) {
  if (!r || r->format != 32) return {};
  const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r.p));
  return std::vector<uint32_t>(v, v + xcb_get_property_value_length(r.p) / 4);
}

std::vector<uint32_t> ReadCardinals(const Connection& x, xcb_window_t w, xcb_atom_t property) {
  return Cardinals(PropertyReply(x.c, AskProperty(x.c, w, property)));
}

// A text property as Unicode, whatever encoding its type names.
QString PropertyText(const Connection& x, const Reply<xcb_get_property_reply_t>& r) {
  if (!r || r->format != 8) return {};
  const char* data = static_cast<const char*>(xcb_get_property_value(r.p));
  const int length = xcb_get_property_value_length(r.p);
  if (r->type == x[kUtf8String]) return QString::fromUtf8(data, length);
  if (r->type == x[kCompoundText]) return DecodeCompoundText(QByteArray(data, length));
  return QString::fromLatin1(data, length);  // STRING, and a guess for anything else
}

// The window manager's check window, or none when no EWMH manager runs: the
// root names a child that names itself.
xcb_window_t WindowManagerCheck(const Connection& x) {
  std::vector<uint32_t> child = ReadCardinals(x, x.root, x[kNetSupportingWmCheck]);
  if (child.empty() || child[0] == XCB_NONE) return XCB_NONE;
  std::vector<uint32_t> self = ReadCardinals(x, child[0], x[kNetSupportingWmCheck]);
  return !self.empty() && self[0] == child[0] ? child[0] : XCB_NONE;
}

bool WindowManagerRuns(const Connection& x) { return WindowManagerCheck(x) != XCB_NONE; }

void SendToRoot(const Connection& x, xcb_window_t window, xcb_atom_t type,
                std::initializer_list<uint32_t> data) {
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = type;
  int i = 0;
  for (uint32_t d : data) event.data.data32[i++] = d;
  xcb_send_event(x.c, 0, x.root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
  xcb_flush(x.c);
}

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

// ---- the top-level windows -------------------------------------------------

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

bool Check(const Connection& x, xcb_void_cookie_t cookie) {
  xcb_generic_error_t* error = xcb_request_check(x.c, cookie);
  std::free(error);
  return error == nullptr;
}

// ---- waiting for a window brought forward to be drawn ---------------------

// A connection of our own, for the one wait that needs events: Qt's event
// thread takes every event that arrives on Qt's connection.
struct OwnConnection {
  xcb_connection_t* c = nullptr;
  xcb_window_t root = XCB_NONE;
};

const OwnConnection* Own() {
  static OwnConnection own;
  static bool tried = false;
  if (!tried) {
    tried = true;
    int screen = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screen);
    if (xcb_connection_has_error(c)) {
      xcb_disconnect(c);
    } else {
      xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
      for (int i = 0; it.rem && i < screen; ++i) xcb_screen_next(&it);
      own.c = c;
      own.root = it.data->root;
    }
  }
  return own.c ? &own : nullptr;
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

// ---- the screen grab ---------------------------------------------------------

// Shared-memory segments the server copies the screen into. The picture of a
// shot is the segment itself: it goes on the clipboard and into the preview
// as it is, and its segment is free again once the last copy of the picture
// has gone. Two are kept between grabs (the preview's picture and the next
// shot's); a third is made only while both are held, and dropped later.
struct SharedSegment {
  xcb_shm_seg_t seg = 0;
  void* address = nullptr;
  std::size_t size = 0;
  bool busy = false;
};

struct SegmentPool {
  std::vector<SharedSegment*> segments;
  bool failed = false;  // the server refused once: stay with GetImage
};

SegmentPool& Pool() {
  static SegmentPool pool;
  return pool;
}

constexpr std::size_t kKeptSegments = 2;

void DestroySegment(const Connection& x, SharedSegment* s) {
  xcb_shm_detach(x.c, s->seg);
  xcb_flush(x.c);
  shmdt(s->address);
  delete s;
}

SharedSegment* MakeSegment(const Connection& x, std::size_t size) {
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(x.c, &xcb_shm_id);
  if (!ext || !ext->present) return nullptr;
  Reply<xcb_shm_query_version_reply_t> version(
      xcb_shm_query_version_reply(x.c, xcb_shm_query_version(x.c), nullptr));
  if (!version) return nullptr;

  const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
  if (id < 0) return nullptr;
  void* address = shmat(id, nullptr, 0);
  if (address == reinterpret_cast<void*>(-1)) {
    shmctl(id, IPC_RMID, nullptr);
    return nullptr;
  }
  const xcb_shm_seg_t seg = xcb_generate_id(x.c);
  const bool attached = Check(x, xcb_shm_attach_checked(x.c, seg, id, 0));
  // Marked for removal at once: it goes when both sides have let it go, even
  // if this process dies.
  shmctl(id, IPC_RMID, nullptr);
  if (!attached) {
    shmdt(address);
    return nullptr;
  }
  return new SharedSegment{seg, address, size, false};
}

// A free segment of `size` bytes, marked busy; null when none can be had.
// Segments of another size (the screen changed) and free ones beyond the two
// kept go first. A new segment costs a page fault a page on both sides at its
// first grab, so the two are kept even when both are free.
SharedSegment* TakeSegment(const Connection& x, std::size_t size) {
  SegmentPool& pool = Pool();
  SharedSegment* found = nullptr;
  std::size_t kept = 0;
  for (auto it = pool.segments.begin(); it != pool.segments.end();) {
    SharedSegment* s = *it;
    const bool fits = s->size == size;
    if (!s->busy && (!fits || kept >= kKeptSegments)) {
      DestroySegment(x, s);
      it = pool.segments.erase(it);
      continue;
    }
    if (fits) ++kept;
    if (!s->busy && fits) found = s;
    ++it;
  }
  if (!found) {
    found = MakeSegment(x, size);
    if (!found) return nullptr;
    pool.segments.push_back(found);
  }
  found->busy = true;
  return found;
}

// Runs when the last copy of a picture held in a segment goes. Only marks the
// segment free: it may run while the program ends, when the connection is
// gone; the next grab tidies up.
void GiveBackSegment(void* segment) { static_cast<SharedSegment*>(segment)->busy = false; }

// How the root window's pixels lie in an image the server sends: its
// TrueColor visual's masks, the bits a pixel takes and the row padding.
struct PixelLayout {
  int bitsPerPixel = 0;
  int scanlinePad = 32;
  bool msbFirst = false;
  uint32_t red = 0, green = 0, blue = 0;

  std::size_t Stride(int width) const {
    const std::size_t bits = std::size_t(width) * bitsPerPixel;
    return (bits + scanlinePad - 1) / scanlinePad * (scanlinePad / 8);
  }
  // 0x??RRGGBB in memory order: the picture can be the server's bytes.
  bool Native() const {
    return bitsPerPixel == 32 && !msbFirst && red == 0xff0000 && green == 0xff00 && blue == 0xff;
  }
};

// The layout of the root's pixels; nothing for a visual that is not
// TrueColor or a pixel size the conversion does not know.
std::optional<PixelLayout> RootLayout(const Connection& x, uint8_t depth) {
  const xcb_setup_t* setup = xcb_get_setup(x.c);
  PixelLayout layout;
  layout.msbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
  for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
    if (it.data->depth == depth) {
      layout.bitsPerPixel = it.data->bits_per_pixel;
      layout.scanlinePad = it.data->scanline_pad;
    }
  }
  if (layout.bitsPerPixel != 16 && layout.bitsPerPixel != 24 && layout.bitsPerPixel != 32) return std::nullopt;
  if (layout.scanlinePad != 8 && layout.scanlinePad != 16 && layout.scanlinePad != 32) return std::nullopt;
  for (auto d = xcb_screen_allowed_depths_iterator(x.screen); d.rem; xcb_depth_next(&d)) {
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
      if (v.data->visual_id != x.screen->root_visual) continue;
      if (v.data->_class != XCB_VISUAL_CLASS_TRUE_COLOR) return std::nullopt;
      layout.red = v.data->red_mask;
      layout.green = v.data->green_mask;
      layout.blue = v.data->blue_mask;
      if (!layout.red || !layout.green || !layout.blue) return std::nullopt;
      return layout;
    }
  }
  return std::nullopt;
}

// One channel of a pixel brought to 8 bits: the top 8 bits of a wider field,
// a narrower one scaled so that its highest value is 255.
struct ChannelTo8 {
  uint32_t mask = 0;
  int shift = 0;
  uint8_t scale[256] = {};

  explicit ChannelTo8(uint32_t m) : mask(m) {
    int low = 0;
    while (!((m >> low) & 1)) ++low;
    int bits = 0;
    while (low + bits < 32 && ((m >> (low + bits)) & 1)) ++bits;
    shift = low + std::max(0, bits - 8);
    const uint32_t top = (1u << std::min(bits, 8)) - 1;
    for (uint32_t v = 0; v <= top; ++v) scale[v] = uint8_t((v * 255 + top / 2) / top);
  }
  uint32_t Of(uint32_t pixel) const { return scale[((pixel & mask) >> shift) & 0xff]; }
};

// Converts rows of the server's pixels into 0xffRRGGBB with the visual's masks.
class PixelConverter {
 public:
  explicit PixelConverter(const PixelLayout& layout)
      : layout_(layout), red_(layout.red), green_(layout.green), blue_(layout.blue) {}

  void Rows(const uint8_t* data, std::size_t stride, int rows, QImage& image, int firstRow) const {
    const int width = image.width();
    for (int y = 0; y < rows; ++y) {
      const uint8_t* p = data + std::size_t(y) * stride;
      auto* out = reinterpret_cast<QRgb*>(image.scanLine(firstRow + y));
      for (int i = 0; i < width; ++i) out[i] = Convert(Pixel(p, i));
    }
  }

 private:
  uint32_t Pixel(const uint8_t* row, int i) const {
    const bool msb = layout_.msbFirst;
    switch (layout_.bitsPerPixel) {
      case 16: {
        const uint8_t* p = row + 2 * std::size_t(i);
        return msb ? uint32_t(p[0]) << 8 | p[1] : uint32_t(p[1]) << 8 | p[0];
      }
      case 24: {
        const uint8_t* p = row + 3 * std::size_t(i);
        return msb ? uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]
                   : uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
      }
      default: {
        const uint8_t* p = row + 4 * std::size_t(i);
        return msb ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                   : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
      }
    }
  }
  QRgb Convert(uint32_t v) const { return 0xff000000u | red_.Of(v) << 16 | green_.Of(v) << 8 | blue_.Of(v); }

  PixelLayout layout_;
  ChannelTo8 red_, green_, blue_;
};

// The screen through MIT-SHM. With the server's pixels as 0x??RRGGBB the
// picture is the segment itself, held until the picture goes; otherwise the
// segment is converted into a picture of its own and free again at once.
QImage GrabShared(const Connection& x, const PixelLayout& layout, int width, int height) {
  SegmentPool& pool = Pool();
  if (pool.failed) return {};
  const std::size_t stride = layout.Stride(width);
  const std::size_t size = stride * height;
  SharedSegment* s = TakeSegment(x, size);
  if (!s) {
    pool.failed = true;
    return {};
  }
  xcb_generic_error_t* error = nullptr;
  Reply<xcb_shm_get_image_reply_t> r(xcb_shm_get_image_reply(
      x.c, xcb_shm_get_image(x.c, x.root, 0, 0, width, height, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, s->seg, 0),
      &error));
  std::free(error);
  if (!r || r->size < size) {
    s->busy = false;
    pool.failed = true;
    return {};
  }
  if (layout.Native()) {
    // The top byte of a depth-24 pixel is left as the server has it; every
    // reader of the picture (the preview's scaling, the save, Qt's encoders
    // for other programs) takes the picture as opaque.
    QImage image(static_cast<const uchar*>(s->address), width, height, qsizetype(stride), QImage::Format_RGB32,
                 GiveBackSegment, s);
    if (image.isNull()) s->busy = false;
    return image;
  }
  QImage image(width, height, QImage::Format_RGB32);
  if (!image.isNull())
    PixelConverter(layout).Rows(static_cast<const uint8_t*>(s->address), stride, height, image, 0);
  s->busy = false;
  return image;
}

// GetImage in bands of rows, each reply within what the server sends at once.
QImage GrabPlain(const Connection& x, const PixelLayout& layout, int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  if (image.isNull()) return {};
  const std::size_t stride = layout.Stride(width);
  const std::size_t maxBytes = std::size_t(xcb_get_maximum_request_length(x.c)) * 4;
  const int band = std::max<int>(1, std::min<std::size_t>(height, maxBytes / stride));
  const PixelConverter converter(layout);
  for (int y = 0; y < height; y += band) {
    const int rows = std::min(band, height - y);
    xcb_generic_error_t* error = nullptr;
    Reply<xcb_get_image_reply_t> r(xcb_get_image_reply(
        x.c, xcb_get_image(x.c, XCB_IMAGE_FORMAT_Z_PIXMAP, x.root, 0, y, width, rows, ~0u), &error));
    std::free(error);
    if (!r || std::size_t(xcb_get_image_data_length(r.p)) < stride * rows) return {};
    if (layout.Native()) {
      for (int i = 0; i < rows; ++i)
        std::memcpy(image.scanLine(y + i), xcb_get_image_data(r.p) + i * stride, std::size_t(width) * 4);
    } else {
      converter.Rows(xcb_get_image_data(r.p), stride, rows, image, y);
    }
  }
  return image;
}

// ---- window flags ------------------------------------------------------------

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

// ---- compound text -------------------------------------------------------------

QString IconvDecode(const char* from, const QByteArray& bytes) {
  if (bytes.isEmpty()) return {};
  iconv_t cd = iconv_open("UTF-8", from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return QString::fromLatin1(bytes);
  QByteArray out;
  std::vector<char> buffer(bytes.size() * 4 + 16);
  char* in = const_cast<char*>(bytes.constData());
  std::size_t inLeft = bytes.size();
  while (inLeft > 0) {
    char* o = buffer.data();
    std::size_t oLeft = buffer.size();
    const std::size_t rc = iconv(cd, &in, &inLeft, &o, &oLeft);
    out.append(buffer.data(), o - buffer.data());
    if (rc == std::size_t(-1) && errno != E2BIG) {
      out.append("\xEF\xBF\xBD");  // a character the set does not have
      ++in;
      --inLeft;
    }
  }
  iconv_close(cd);
  return QString::fromUtf8(out);
}

// What a designation of the ISO 2022 structure puts into GL or GR.
struct CharacterSet {
  enum Kind { Ascii, Latin1Upper, JisRoman, JisKatakana, Single, Double, Unknown };
  Kind kind = Ascii;
  const char* codec = nullptr;  // iconv name for Single and Double sets
  const char* prefix = "";      // bytes before each character (JIS X 0212 in EUC-JP)
  int width() const { return kind == Double ? 2 : 1; }
};

CharacterSet Set94(char final) {
  switch (final) {
    case 'B':
      return {CharacterSet::Ascii};
    case 'J':
      return {CharacterSet::JisRoman};
    case 'I':
      return {CharacterSet::JisKatakana};
    default:
      return {CharacterSet::Unknown};
  }
}

CharacterSet Set96(char final) {
  static const std::map<char, const char*> sets = {
      {'A', "ISO-8859-1"},  {'B', "ISO-8859-2"},  {'C', "ISO-8859-3"},  {'D', "ISO-8859-4"},
      {'L', "ISO-8859-5"},  {'G', "ISO-8859-6"},  {'F', "ISO-8859-7"},  {'H', "ISO-8859-8"},
      {'M', "ISO-8859-9"},  {'V', "ISO-8859-10"}, {'T', "ISO-8859-11"}, {'Y', "ISO-8859-13"},
      {'_', "ISO-8859-14"}, {'b', "ISO-8859-15"}, {'f', "ISO-8859-16"}};
  if (final == 'A') return {CharacterSet::Latin1Upper};
  auto it = sets.find(final);
  if (it == sets.end()) return {CharacterSet::Unknown};
  return {CharacterSet::Single, it->second};
}

CharacterSet Set94x94(char final) {
  switch (final) {
    case '@':
    case 'B':
      return {CharacterSet::Double, "EUC-JP"};  // JIS X 0208
    case 'D':
      return {CharacterSet::Double, "EUC-JP", "\x8F"};  // JIS X 0212
    case 'A':
      return {CharacterSet::Double, "EUC-CN"};  // GB 2312
    case 'C':
      return {CharacterSet::Double, "EUC-KR"};  // KS C 5601
    default:
      return {CharacterSet::Double, nullptr};
  }
}

// The iconv name for the encoding an extended segment names.
QByteArray SegmentCodec(QByteArray name) {
  name = name.toUpper();
  if (name == "ISO10646-1" || name == "UTF-8" || name == "ISO10646") return "UTF-8";
  if (name.endsWith("-0")) name.chop(2);
  return name;
}

class CompoundTextDecoder {
 public:
  explicit CompoundTextDecoder(const QByteArray& bytes) : in_(bytes) {}

  QString Run() {
    while (pos_ < in_.size()) {
      const uint8_t b = in_[pos_];
      if (b == 0x1B) {
        Escape();
      } else if (b == 0x9B) {
        SkipControlSequence();
      } else if (b == 0x09 || b == 0x0A || b == 0x20) {
        Flush();
        out_ += QChar(b);
        ++pos_;
      } else if ((b >= 0x21 && b <= 0x7E) || b >= 0xA0) {
        Character(b >= 0xA0 ? gr_ : gl_, b >= 0xA0);
      } else {
        ++pos_;  // other controls carry no text
      }
    }
    Flush();
    return out_;
  }

 private:
  void Character(const CharacterSet& set, bool upper) {
    const uint8_t b = in_[pos_] & 0x7F;
    if (set.kind == CharacterSet::Double) {
      if (pos_ + 1 >= in_.size()) {
        pos_ = in_.size();
        return;
      }
      const uint8_t second = in_[pos_ + 1] & 0x7F;
      pos_ += 2;
      if (!set.codec) return Direct(QChar::ReplacementCharacter);
      Pending(set.codec, QByteArray(set.prefix) + char(b | 0x80) + char(second | 0x80));
      return;
    }
    ++pos_;
    switch (set.kind) {
      case CharacterSet::Ascii:
        return Direct(upper ? QChar::ReplacementCharacter : QChar(b));
      case CharacterSet::Latin1Upper:
        return Direct(QChar(b | 0x80));
      case CharacterSet::JisRoman:
        return Direct(b == 0x5C ? QChar(0x00A5) : b == 0x7E ? QChar(0x203E) : QChar(b));
      case CharacterSet::JisKatakana:
        return Direct(b >= 0x21 && b <= 0x5F ? QChar(0xFF61 + b - 0x21) : QChar(QChar::ReplacementCharacter));
      case CharacterSet::Single:
        return Pending(set.codec, QByteArray(1, char(b | 0x80)));
      default:
        return Direct(QChar::ReplacementCharacter);
    }
  }

  void Direct(QChar c) {
    Flush();
    out_ += c;
  }

  // Runs of one multi-byte set go through iconv together.
  void Pending(const char* codec, const QByteArray& bytes) {
    if (pendingCodec_ != codec) Flush();
    pendingCodec_ = codec;
    pending_ += bytes;
  }

  void Flush() {
    if (!pending_.isEmpty()) out_ += IconvDecode(pendingCodec_, pending_);
    pending_.clear();
    pendingCodec_ = nullptr;
  }

  void Escape() {
    // ESC, intermediates 0x20-0x2F, one final 0x30-0x7E.
    qsizetype p = pos_ + 1;
    QByteArray mid;
    while (p < in_.size() && uint8_t(in_[p]) >= 0x20 && uint8_t(in_[p]) <= 0x2F) mid += in_[p++];
    if (p >= in_.size()) {
      pos_ = in_.size();
      return;
    }
    const char final = in_[p++];
    pos_ = p;
    if (mid == "(") {
      gl_ = Set94(final);
    } else if (mid == ")") {
      gr_ = Set94(final);
    } else if (mid == "-") {
      gr_ = Set96(final);
    } else if (mid == "$(" || mid == "$") {
      gl_ = Set94x94(final);
    } else if (mid == "$)") {
      gr_ = Set94x94(final);
    } else if (mid == "%" && final == 'G') {
      Utf8Run();
    } else if (mid == "%/" && final >= '0' && final <= '4') {
      ExtendedSegment();
    }
  }

  // ESC % G … ESC % @: UTF-8 between.
  void Utf8Run() {
    qsizetype end = in_.indexOf("\x1B%@", pos_);
    if (end < 0) end = in_.size();
    Flush();
    out_ += QString::fromUtf8(in_.mid(pos_, end - pos_));
    pos_ = std::min<qsizetype>(end + 3, in_.size());
  }

  // ESC % / F M L name STX bytes: a counted run in a named encoding.
  void ExtendedSegment() {
    if (pos_ + 2 > in_.size()) {
      pos_ = in_.size();
      return;
    }
    const int length = (uint8_t(in_[pos_]) & 0x7F) * 128 + (uint8_t(in_[pos_ + 1]) & 0x7F);
    pos_ += 2;
    const QByteArray segment = in_.mid(pos_, length);
    pos_ = std::min<qsizetype>(pos_ + length, in_.size());
    const qsizetype stx = segment.indexOf('\x02');
    if (stx < 0) return;
    const QByteArray codec = SegmentCodec(segment.left(stx));
    Flush();
    out_ += IconvDecode(codec.constData(), segment.mid(stx + 1));
  }

  // CSI parameters, intermediates, final: direction marks, no text.
  void SkipControlSequence() {
    ++pos_;
    while (pos_ < in_.size() && uint8_t(in_[pos_]) >= 0x20 && uint8_t(in_[pos_]) <= 0x3F) ++pos_;
    if (pos_ < in_.size()) ++pos_;
  }

  const QByteArray& in_;
  qsizetype pos_ = 0;
  CharacterSet gl_{CharacterSet::Ascii};
  CharacterSet gr_{CharacterSet::Latin1Upper};
  QString out_;
  QByteArray pending_;
  const char* pendingCodec_ = nullptr;
};

}  // namespace

QString DecodeCompoundText(const QByteArray& bytes) { return CompoundTextDecoder(bytes).Run(); }

bool Available() { return QtConnection() != nullptr; }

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
      if (!events->WaitForProperty((*x)[kNetClientListStacking], limit, onTop)) Log("not stacked on top:", client);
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

QImage GrabScreen() {
  const Connection* x = X();
  if (!x) return {};
  Reply<xcb_get_geometry_reply_t> geometry(
      xcb_get_geometry_reply(x->c, xcb_get_geometry(x->c, x->root), nullptr));
  if (!geometry || geometry->width == 0 || geometry->height == 0) return {};
  const std::optional<PixelLayout> layout = RootLayout(*x, geometry->depth);
  if (!layout) return {};
  const int width = geometry->width;
  const int height = geometry->height;
  QImage image = GrabShared(*x, *layout, width, height);
  if (image.isNull()) image = GrabPlain(*x, *layout, width, height);
  return image;
}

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
