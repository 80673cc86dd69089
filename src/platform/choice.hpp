#pragma once
// Which platform serves a session: the Wayland one where the compositor lets a client that
// has no focused window follow and set the clipboard (data-control), the X11 one elsewhere
// (also inside a Wayland session, through XWayland). QUORVEL_PLATFORM=x11|wayland decides
// instead when set.
#include <functional>
#include <string>

namespace platform {

enum class Kind { X11, Wayland };

struct Choice {
  Kind kind = Kind::X11;
  std::string reason;  // for the start-up line
};

// override_value: $QUORVEL_PLATFORM (null when unset); wayland_display: $WAYLAND_DISPLAY;
// offers_data_control: asks the compositor, called only when its answer decides.
Choice choose(const char* override_value, const char* wayland_display,
              const std::function<bool()>& offers_data_control);

// The one start-up line naming the choice, without its newline.
std::string describe(const Choice& choice);

}  // namespace platform
