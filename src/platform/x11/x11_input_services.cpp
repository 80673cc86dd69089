/*
 * Opens the X11 displays, keyboard and hot-key services, each on its own connection, and hands
 * them to the platform bundle as interfaces.
 */
#include "platform/x11/x11_input_services.hpp"

namespace platform::x11 {

util::Result<std::unique_ptr<X11InputServices>> X11InputServices::open(const char* display_name) {
  // Runs before any connection opens, because the hot-key thread and callers on other threads
  // share Xlib.
  XInitThreads();  // harmless when Xlib is already set up for threads
  auto services = std::make_unique<X11InputServices>();
  auto displays = X11Displays::open(display_name);
  // On a failure, services already opened are released by their owning results as this returns.
  if (!displays) return util::err(displays.error());
  auto keyboard = X11Keyboard::open(display_name);
  if (!keyboard) return util::err(keyboard.error());
  auto hotkeys = X11HotKeys::open(display_name);
  if (!hotkeys) return util::err(hotkeys.error());
  services->displays = std::move(*displays);
  services->keyboard = std::move(*keyboard);
  services->hotkeys = std::move(*hotkeys);
  return services;
}

void X11InputServices::fill(Platform& platform) const {
  platform.displays = displays.get();
  // One object serves two interfaces. The bundle only borrows raw pointers, so these services must
  // outlive it.
  platform.pointer = displays.get();
  platform.keyboard = keyboard.get();
  platform.accessibility = keyboard.get();
  platform.hotkeys = hotkeys.get();
}

}  // namespace platform::x11
