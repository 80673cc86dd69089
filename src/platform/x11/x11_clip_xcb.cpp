/*
 * Thin XCB helpers for atoms and property reads. intern_clip_atoms sends every InternAtom request
 * before collecting any reply, so the whole set costs one round trip. append_property fetches a
 * property in chunks and checks the total size against a byte limit before copying anything.
 * atoms_of reinterprets a format-32 value as atoms.
 */
#include "platform/x11/x11_clip_xcb.hpp"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace platform::x11 {
namespace {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// GetProperty counts offset and length in 32-bit units, so 2^20 units is 4 MiB.
constexpr std::uint32_t kPropertyChunkUnits = 1u << 20;  // 4 MiB per GetProperty

}  // namespace

xcb_atom_t intern_atom(xcb_connection_t* c, const std::string& name) {
  const auto cookie = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data());
  Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookie, nullptr));
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

ClipAtoms intern_clip_atoms(xcb_connection_t* c) {
  // The order must match the field order of ClipAtoms: thirteen single atoms followed by the four
  // transfer properties.
  const char* names[] = {"CLIPBOARD", "TARGETS", "TIMESTAMP", "MULTIPLE", "INCR", "ATOM",
                         "INTEGER", "UTF8_STRING", "STRING", "TEXT", "text/plain;charset=utf-8",
                         "image/png", "_QUORVEL_TIME", "_QUORVEL_SEL0", "_QUORVEL_SEL1",
                         "_QUORVEL_SEL2", "_QUORVEL_SEL3"};
  constexpr std::size_t n = sizeof(names) / sizeof(names[0]);
  xcb_intern_atom_cookie_t cookies[n];
  for (std::size_t i = 0; i < n; ++i) {
    cookies[i] = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(names[i])), names[i]);
  }
  xcb_atom_t got[n];
  for (std::size_t i = 0; i < n; ++i) {
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookies[i], nullptr));
    got[i] = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  }
  return ClipAtoms{got[0],  got[1],  got[2],  got[3],  got[4],  got[5],
                   got[6],  got[7],  got[8],  got[9],  got[10], got[11],
                   got[12], {got[13], got[14], got[15], got[16]}};
}

std::string atom_name(xcb_connection_t* c, xcb_atom_t atom) {
  Reply<xcb_get_atom_name_reply_t> reply(
      xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr));
  if (!reply) return {};
  return std::string(xcb_get_atom_name_name(reply.get()),
                     static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get())));
}

PropertyValue read_property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                            std::size_t max_bytes, bool remove) {
  PropertyValue out;
  append_property(c, window, property, max_bytes, remove, out);
  return out;
}

void append_property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                     std::size_t max_bytes, bool remove, PropertyValue& out) {
  out.ok = false;
  out.too_large = false;
  const std::size_t start = out.bytes.size();
  std::uint32_t offset = 0;
  for (;;) {
    const auto cookie = xcb_get_property(c, remove ? 1 : 0, window, property,
                                         XCB_GET_PROPERTY_TYPE_ANY, offset, kPropertyChunkUnits);
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, nullptr));
    if (!reply) return;
    out.type = reply->type;
    out.format = reply->format;
    const auto len = static_cast<std::size_t>(xcb_get_property_value_length(reply.get()));
    // bytes_after gives the rest of the size up front. Example: with max_bytes 10, a first reply
    // of 8 bytes and 4 bytes after makes 12 > 10, so the read fails before copying anything.
    if (out.bytes.size() - start + len + reply->bytes_after > max_bytes) {
      // GetProperty deletes a property only once it has returned the whole value, so a value that
      // is too large must be deleted explicitly.
      if (remove) xcb_delete_property(c, window, property);
      out.ok = true;
      out.too_large = true;
      out.bytes.clear();
      return;
    }
    if (offset == 0) out.bytes.reserve(out.bytes.size() + len + reply->bytes_after);
    const auto* data = static_cast<const unsigned char*>(xcb_get_property_value(reply.get()));
    out.bytes.insert(out.bytes.end(), data, data + len);
    // Stopping on len 0 keeps the offset from standing still in an endless loop.
    if (reply->bytes_after == 0 || len == 0) break;
    offset += static_cast<std::uint32_t>(len / 4);
  }
  out.ok = true;
}

std::vector<xcb_atom_t> atoms_of(const PropertyValue& value) {
  std::vector<xcb_atom_t> atoms;
  if (value.format != 32) return atoms;
  // Trailing bytes that do not fill a whole atom are dropped.
  atoms.resize(value.bytes.size() / sizeof(xcb_atom_t));
  std::memcpy(atoms.data(), value.bytes.data(), atoms.size() * sizeof(xcb_atom_t));
  return atoms;
}

}  // namespace platform::x11
