/*
 * Decides whether the session is a Wayland one and, if so, routes the global shortcuts and,
 * optionally, the synthetic keys through the desktop portals. use_portals connects to the portal
 * bus once, opens the shortcuts and the keyboard on that bus, and then points the raw pointers in
 * `services` at objects that the returned PortalServices owns. The returned struct must therefore
 * outlive every use of those services.
 */
#include "quorvel/session_services.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/portal/portal_hotkeys.hpp"

namespace quorvel {

bool is_wayland_session() {
  const char* display = std::getenv("WAYLAND_DISPLAY");
  const char* type = std::getenv("XDG_SESSION_TYPE");
  // An empty WAYLAND_DISPLAY does not count, and XDG_SESSION_TYPE must be exactly "wayland".
  return (display && *display) || (type && std::strcmp(type, "wayland") == 0);
}

PortalServices use_portals(platform::Platform& services, const std::string& app_id,
                           const std::filesystem::path& data_dir, bool keep_keyboard) {
  PortalServices out;
  if (auto bus = platform::portal::PortalBus::connect()) {
    out.bus = std::move(bus.value());
  } else {
    std::fprintf(stderr, "[quorvel] desktop portals unavailable: %s\n", bus.error().c_str());
  }
  if (out.bus) {
    if (auto hotkeys = platform::portal::PortalHotKeys::open(*out.bus, app_id)) out.hotkeys = std::move(hotkeys.value());
    if (!keep_keyboard) {
      auto keyboard = std::make_unique<platform::portal::PortalKeyboard>(*out.bus, data_dir / "remote-desktop-token");
      // A keyboard that does not report itself trusted is dropped, so the keyboard services set
      // below stay null.
      if (keyboard->is_trusted(false)) out.keyboard = std::move(keyboard);
    }
  }
  // With no bus, or when the portal fails to open, the fallback here means services.hotkeys is
  // never left null.
  if (!out.hotkeys) out.hotkeys = std::make_unique<platform::portal::UnboundHotKeys>();
  services.hotkeys = out.hotkeys.get();
  // With keep_keyboard, the keyboard and accessibility pointers stay as the platform set them.
  if (!keep_keyboard) {
    // X11 keys reach no Wayland window.
    services.keyboard = out.keyboard.get();
    services.accessibility = out.keyboard.get();
  }
  return out;
}

}  // namespace quorvel
