/*
 * Reads properties of other clients' windows under an ErrorTrap, so a window destroyed in the
 * meantime yields an empty result instead of an X error reaching the previous handler.
 * read_cardinal fetches one 32-bit value. read_class_names walks from a window up toward the root
 * until a WM_CLASS is found.
 */
#include "platform/x11/x11_window_props.hpp"

#include <X11/Xutil.h>

#include "platform/x11/x11_error_trap.hpp"

namespace platform::x11 {

std::optional<unsigned long> read_cardinal(Display* display, ::Window window, Atom property, Atom type) {
  Atom actual_type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  ErrorTrap trap(display);
  const int status =
      XGetWindowProperty(display, window, property, 0, 1, False, type, &actual_type, &format, &count, &after, &data);
  const bool failed = trap.sync() != 0;
  std::optional<unsigned long> value;
  if (status == Success && !failed && data && actual_type == type && format == 32 && count == 1)
    value = reinterpret_cast<unsigned long*>(data)[0];
  if (data) XFree(data);
  return value;
}

std::vector<std::string> read_class_names(Display* display, ::Window window) {
  const ::Window root = DefaultRootWindow(display);
  // A focus window is often a child of the client's top level (toolkits focus an inner window).
  for (int depth = 0; window != None && window != root && depth < 16; ++depth) {
    ErrorTrap trap(display);
    XClassHint hint{};
    const bool got = XGetClassHint(display, window, &hint) != 0;
    ::Window parent = None, unused_root = None, *children = nullptr;
    unsigned int count = 0;
    const bool walked = XQueryTree(display, window, &unused_root, &parent, &children, &count) != 0;
    if (children) XFree(children);
    const bool failed = trap.sync() != 0;
    std::vector<std::string> names;
    if (got && !failed) {
      if (hint.res_name) names.emplace_back(hint.res_name);
      if (hint.res_class) names.emplace_back(hint.res_class);
    }
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    // An error or a failed XQueryTree ends the walk with empty names. Otherwise a window without a
    // class passes on to its parent.
    if (!names.empty() || failed || !walked) return names;
    window = parent;
  }
  return {};
}

}  // namespace platform::x11
