/*
 * Reaches the X server over two connections and gives the rest of the layer its basic requests.
 * X() borrows Qt's connection and, once it succeeds, keeps the root window and the interned atoms
 * for the life of the process; Own() opens a separate one. Property reads run as a chain:
 * AskProperty sends, PropertyReply collects, and Cardinals or PropertyText decodes. Sending and
 * collecting are separate so that callers can send many requests before waiting for the first
 * reply.
 */
#include "platform/X11Connection.h"

#include <QGuiApplication>
#include <cstring>

#include "platform/CompoundText.h"
#include "platform/X11Desktop.h"

namespace platform::x11 {
namespace {

// X() stores the atom of entry i in atoms[i], so the order here has to match the constants that
// index them.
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

}  // namespace

// Null before the application object exists, and also when Qt runs on another platform such as
// Wayland.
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
  // With DISPLAY ":0.1" the screen number is 1 and the loop below steps once; a number past the
  // last screen falls back to the first.
  if (!xcb_parse_display(nullptr, &host, &displayNumber, &screenNumber)) screenNumber = 0;
  std::free(host);
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  xcb_screen_t* first = it.data;
  for (int i = 0; it.rem && i < screenNumber; ++i) xcb_screen_next(&it);
  conn.screen = it.rem ? it.data : first;
  if (!conn.screen) return nullptr;
  conn.root = conn.screen->root;

  // All requests go out before any reply is read, so the whole table costs about one round trip.
  xcb_intern_atom_cookie_t cookies[kAtomCount];
  for (int i = 0; i < kAtomCount; ++i)
    cookies[i] = xcb_intern_atom(c, 0, std::strlen(kAtomNames[i]), kAtomNames[i]);
  for (int i = 0; i < kAtomCount; ++i) {
    if (xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, cookies[i], nullptr)) {
      conn.atoms[i] = r->atom;
      std::free(r);
    }
  }
  // Set last, because a non-null c is what tells later calls that root and atoms are ready.
  conn.c = c;
  return &conn;
}

// A property's reply; its value is read with the helpers below.
Reply<xcb_get_property_reply_t> PropertyReply(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
  xcb_generic_error_t* error = nullptr;
  Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(c, cookie, &error));
  std::free(error);
  return r;
}

// The length counts 32-bit units; 0 fetches the type without any value, enough to test whether a
// property exists.
xcb_get_property_cookie_t AskProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property,
                                      xcb_atom_t type, uint32_t longs) {
  return xcb_get_property(c, 0, w, property, type, 0, longs);
}

std::vector<uint32_t> Cardinals(const Reply<xcb_get_property_reply_t>& r) {
  // A missing property has format 0 and gives an empty list. The value length is in bytes, so 12
  // bytes make 3 entries.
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
  // A manager that died can leave its property on the root; the second read rejects a window that
  // is gone or no longer names itself.
  return !self.empty() && self[0] == child[0] ? child[0] : XCB_NONE;
}

bool WindowManagerRuns(const Connection& x) { return WindowManagerCheck(x) != XCB_NONE; }

// The message holds five values at most; those not given stay zero.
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

// Blocks until the server has handled the request, and needs a cookie from a _checked call.
bool Check(const Connection& x, xcb_void_cookie_t cookie) {
  xcb_generic_error_t* error = xcb_request_check(x.c, cookie);
  std::free(error);
  return error == nullptr;
}

// Events selected here arrive in this connection's own queue, so waiting on them takes none from
// Qt. A failed attempt is not repeated.
const OwnConnection* Own() {
  static OwnConnection own;
  static bool tried = false;
  if (!tried) {
    tried = true;
    int screen = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screen);
    if (xcb_connection_has_error(c)) {
      // xcb_connect returns an object even on failure, and it still has to be released.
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

bool Available() { return QtConnection() != nullptr; }

}  // namespace platform::x11
