/*
 * Picks the X11 or Wayland backend from the environment and builds the reason text shown on the
 * start-up line.
 */
#include "platform/choice.hpp"

#include <string_view>

namespace platform {

Choice choose(const char* override_value, const char* wayland_display,
              const std::function<bool()>& offers_data_control) {
  const std::string_view forced = override_value ? override_value : "";
  if (forced == "x11") return {Kind::X11, "QUORVEL_PLATFORM=x11"};
  if (forced == "wayland") return {Kind::Wayland, "QUORVEL_PLATFORM=wayland"};
  // A value other than x11 or wayland does not decide but is noted in the reason; for example,
  // "vnc" appends "; QUORVEL_PLATFORM=vnc ignored".
  const std::string ignored = forced.empty() ? "" : "; QUORVEL_PLATFORM=" + std::string(forced) + " ignored";
  if (wayland_display == nullptr || *wayland_display == '\0') return {Kind::X11, "no Wayland display" + ignored};
  // The compositor is asked only once a non-empty Wayland display is known.
  if (!offers_data_control()) {
    return {Kind::X11, "the Wayland compositor offers no data-control clipboard, using XWayland" + ignored};
  }
  return {Kind::Wayland, "the Wayland compositor offers a data-control clipboard" + ignored};
}

std::string describe(const Choice& choice) {
  return std::string("[quorvel] platform: ") + (choice.kind == Kind::Wayland ? "wayland" : "x11") + " (" +
         choice.reason + ")";
}

}  // namespace platform
