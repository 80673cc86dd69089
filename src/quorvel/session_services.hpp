#pragma once
// In a Wayland session the global shortcuts and the synthetic keys go through the desktop
// portals: X key grabs and XTEST never reach Wayland windows. An X11 session keeps the X11
// services.
#include <filesystem>
#include <memory>
#include <string>

#include "platform/platform.hpp"
#include "platform/portal/portal_bus.hpp"
#include "platform/portal/portal_keyboard.hpp"

namespace quorvel {

// WAYLAND_DISPLAY is set, or the login session says it is a Wayland one.
bool is_wayland_session();

struct PortalServices {
  std::unique_ptr<platform::portal::PortalBus> bus;
  std::unique_ptr<platform::HotKeys> hotkeys;
  std::unique_ptr<platform::portal::PortalKeyboard> keyboard;
};

// Puts the portal services into `services`: the GlobalShortcuts portal (or registrations that
// fail with the advice to bind the command line), and, unless `keep_keyboard` (a Wayland
// keyboard of the platform's own), the RemoteDesktop portal for the keys (or none: then there
// is no paste road). The consent's restore token is kept in `data_dir`.
PortalServices use_portals(platform::Platform& services, const std::string& app_id,
                           const std::filesystem::path& data_dir, bool keep_keyboard);

}  // namespace quorvel
