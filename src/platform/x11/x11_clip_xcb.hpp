#pragma once
// Atoms and property reads shared by the clipboard service's reading and owning sides.
#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::x11 {

struct ClipAtoms {
  xcb_atom_t clipboard, targets, timestamp, multiple, incr, atom, integer;
  xcb_atom_t utf8_string, string, text, text_plain_utf8, image_png;
  xcb_atom_t timestamp_probe;  // property on our window used to learn the server time
  xcb_atom_t transfer[4];      // properties on our window that incoming conversions use in turn
};

// Interns one atom (a round trip); XCB_ATOM_NONE when the connection fails.
xcb_atom_t intern_atom(xcb_connection_t* c, const std::string& name);
ClipAtoms intern_clip_atoms(xcb_connection_t* c);
std::string atom_name(xcb_connection_t* c, xcb_atom_t atom);

struct PropertyValue {
  bool ok = false;         // the server answered
  bool too_large = false;  // more than the limit: not read
  xcb_atom_t type = XCB_ATOM_NONE;
  std::uint8_t format = 0;
  std::vector<unsigned char> bytes;
};

// Reads a whole property of our window; with remove, deletes it once read (also when too large).
PropertyValue read_property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                            std::size_t max_bytes, bool remove);
// The same, appending the value to out.bytes (at most max_bytes more; when larger, out.bytes is
// cleared); type and format are the property's.
void append_property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                     std::size_t max_bytes, bool remove, PropertyValue& out);

// Atoms of a format-32 ATOM property value.
std::vector<xcb_atom_t> atoms_of(const PropertyValue& value);

}  // namespace platform::x11
