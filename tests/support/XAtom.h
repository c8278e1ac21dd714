// The X atom of a name, for the test fixtures and the benchmarks, which talk
// to the X server on connections of their own.
#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

// XCB_NONE when the server does not answer.
inline xcb_atom_t InternAtom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = r ? r->atom : XCB_NONE;
  std::free(r);
  return atom;
}
