#include "quorvel/desktop_platform.hpp"

#include <gdk/gdk.h>

#include <cstdio>
#include <cstdlib>

#include "platform/wayland/wl_displays.hpp"
#include "platform/wayland/wl_keyboard.hpp"
#include "platform/wayland/wl_pasteboard.hpp"
#include "platform/wayland/wl_pointer_probe.hpp"
#include "platform/x11/x11_frontmost.hpp"
#include "platform/x11/x11_input_services.hpp"
#include "platform/x11/x11_pasteboard.hpp"

namespace quorvel {
namespace {

void report(const char* what, const std::string& why) {
  std::fprintf(stderr, "[quorvel] %s unavailable: %s\n", what, why.c_str());
}

void open_x11(DesktopPlatform& p) {
  if (auto opened = platform::x11::X11Pasteboard::open()) {
    p.x11_pasteboard = std::move(opened.value());
    p.services.pasteboard = p.x11_pasteboard.get();
  } else {
    report("clipboard", opened.error());
  }
  if (auto opened = platform::x11::X11InputServices::open()) {
    p.x11_input = std::move(opened.value());
    p.x11_input->fill(p.services);
  } else {
    report("displays and input", opened.error());
  }
  if (auto opened = platform::x11::X11Frontmost::open()) {
    p.x11_frontmost = std::move(opened.value());
    p.services.frontmost = p.x11_frontmost.get();
  } else {
    report("active window", opened.error());
  }
}

// The compositor gives the keyboard back when our windows hide, and names no frontmost
// application to a client: there is no frontmost service on Wayland.
void open_wayland(DesktopPlatform& p) {
  if (!p.wayland_pasteboard) {
    if (auto opened = platform::wayland::WaylandPasteboard::open()) {
      p.wayland_pasteboard = std::move(opened.value());
    } else {
      report("clipboard", opened.error());
    }
  }
  p.services.pasteboard = p.wayland_pasteboard.get();
  if (auto opened = platform::wayland::WaylandDisplays::open()) {
    p.wayland_displays = std::move(opened.value());
    p.services.displays = p.wayland_displays.get();
  } else {
    report("displays", opened.error());
  }
  // The pointer where layer-shell lets an overlay learn it (not on GNOME).
  if (auto opened = platform::wayland::WaylandPointerProbe::open()) {
    p.wayland_pointer = std::move(opened.value());
    p.services.pointer = p.wayland_pointer.get();
  } else {
    report("pointer", opened.error());
  }
  // Keys through a virtual keyboard where the compositor offers one (wlroots); elsewhere the
  // desktop's portal may give a road (session_services.hpp), and the start says when neither.
  if (auto opened = platform::wayland::WaylandKeyboard::open()) {
    p.wayland_keyboard = std::move(opened.value());
    p.services.keyboard = p.wayland_keyboard.get();
    p.services.accessibility = p.wayland_keyboard.get();
  }
}

}  // namespace

DesktopPlatform::DesktopPlatform() = default;
DesktopPlatform::~DesktopPlatform() = default;

std::unique_ptr<DesktopPlatform> open_desktop_platform() {
  auto p = std::make_unique<DesktopPlatform>();
  // Asking the compositor is opening the clipboard service: kept when it is chosen.
  p->choice = platform::choose(std::getenv("QUORVEL_PLATFORM"), std::getenv("WAYLAND_DISPLAY"), [&] {
    auto opened = platform::wayland::WaylandPasteboard::open();
    if (!opened) return false;
    p->wayland_pasteboard = std::move(opened.value());
    return true;
  });
  std::fprintf(stderr, "%s\n", platform::describe(p->choice).c_str());
  if (p->choice.kind == platform::Kind::Wayland) {
    gdk_set_allowed_backends("wayland");
    open_wayland(*p);
  } else {
    p->wayland_pasteboard.reset();
    gdk_set_allowed_backends("x11");
    // The windows draw without GL (the views are drawn in software), but GDK would load the
    // GL driver (llvmpipe, with LLVM) when it opens the display: most of the time from
    // launch to the first capture. An environment that asks for GL keeps it.
    g_setenv("GDK_GL", "disable", FALSE);
    open_x11(*p);
  }
  return p;
}

}  // namespace quorvel
