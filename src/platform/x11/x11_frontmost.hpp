#pragma once
// The frontmost application on X11: the window manager's active window (_NET_ACTIVE_WINDOW),
// named by its window id, re-activated with a _NET_ACTIVE_WINDOW request carrying a server
// time stamp. Without a window manager that sets it there is no frontmost window.
#include <X11/Xlib.h>

#include <memory>
#include <mutex>
#include <optional>

#include "platform/frontmost.hpp"
#include "util/result.hpp"

namespace platform::x11 {

class X11Frontmost final : public Frontmost {
 public:
  // Its own connection; display_name null for $DISPLAY.
  static util::Result<std::unique_ptr<X11Frontmost>> open(const char* display_name = nullptr);
  ~X11Frontmost() override;
  X11Frontmost(const X11Frontmost&) = delete;
  X11Frontmost& operator=(const X11Frontmost&) = delete;

  std::optional<FrontApp> frontmost() override;
  bool program_is_active() override;
  bool is_running(std::int32_t id) override;
  // X11 has no activation hand-over between clients.
  bool can_yield() override { return false; }
  void yield_to(std::int32_t) override {}
  util::Result<void> activate(std::int32_t id) override;

 private:
  explicit X11Frontmost(Display* display);
  std::optional<::Window> active_window();
  bool is_own(::Window window);
  // The server's current time, from a zero-length property change on a helper window.
  Time server_time();

  std::mutex mutex_;
  Display* display_;
  ::Window root_;
  ::Window stamp_window_;
  Atom net_active_window_;
  Atom net_wm_pid_;
  Atom stamp_atom_;
};

}  // namespace platform::x11
