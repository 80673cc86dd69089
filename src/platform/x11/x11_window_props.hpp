#pragma once
// Properties of other clients' windows, read under an error trap (the window may be gone).
#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <vector>

namespace platform::x11 {

// One CARDINAL/WINDOW value of a 32-bit property; none when missing or of another format.
std::optional<unsigned long> read_cardinal(Display* display, ::Window window, Atom property, Atom type);

// The WM_CLASS instance and class of the top-level window that holds `window` (the window
// itself or its nearest ancestor that has them); empty when none has.
std::vector<std::string> read_class_names(Display* display, ::Window window);

}  // namespace platform::x11
