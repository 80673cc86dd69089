#pragma once
// The platform services of a desktop session, chosen once at start: the Wayland ones where
// the compositor offers a data-control clipboard, the X11 ones elsewhere. GTK is told to use
// the matching backend, so windows and services always talk to the same display server.
#include <memory>

#include "platform/choice.hpp"
#include "platform/platform.hpp"

namespace platform::x11 {
class X11Pasteboard;
struct X11InputServices;
class X11Frontmost;
}  // namespace platform::x11
namespace platform::wayland {
class WaylandPasteboard;
class WaylandDisplays;
class WaylandKeyboard;
class WaylandPointerProbe;
}  // namespace platform::wayland

namespace quorvel {

struct DesktopPlatform {
  platform::Choice choice;
  platform::Platform services;  // what could be opened; the rest stays null

  std::unique_ptr<platform::x11::X11Pasteboard> x11_pasteboard;
  std::unique_ptr<platform::x11::X11InputServices> x11_input;
  std::unique_ptr<platform::x11::X11Frontmost> x11_frontmost;
  std::unique_ptr<platform::wayland::WaylandPasteboard> wayland_pasteboard;
  std::unique_ptr<platform::wayland::WaylandDisplays> wayland_displays;
  std::unique_ptr<platform::wayland::WaylandKeyboard> wayland_keyboard;
  std::unique_ptr<platform::wayland::WaylandPointerProbe> wayland_pointer;

  DesktopPlatform();
  ~DesktopPlatform();
};

// Chooses, writes the choice to stderr, sets GTK's backend (before GTK starts) and opens
// the services; a service that cannot be opened is reported on stderr and left out.
std::unique_ptr<DesktopPlatform> open_desktop_platform();

}  // namespace quorvel
