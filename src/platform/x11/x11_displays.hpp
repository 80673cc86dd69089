#pragma once
// Monitors from XRandR with the desktop's work area, and the pointer, on a connection of
// their own. Scale: GDK_SCALE (a whole number, 1 when unset), the factor the shell uses.
#include <X11/Xlib.h>

#include <memory>
#include <mutex>

#include "platform/displays.hpp"
#include "platform/input.hpp"

namespace platform::x11 {

double desktop_scale_factor();

class X11Displays final : public Displays, public Pointer {
 public:
  // display_name: null for $DISPLAY.
  static util::Result<std::unique_ptr<X11Displays>> open(const char* display_name = nullptr);
  ~X11Displays() override;

  util::Result<std::vector<Monitor>> monitors() override;
  util::Result<std::optional<Monitor>> primary() override;
  bool may_report_housings() const override { return false; }
  util::Result<DesktopPoint> location() override;
  util::Result<DesktopPoint> physical_position() override;

 private:
  explicit X11Displays(Display* display) : display_(display), scale_(desktop_scale_factor()) {}
  std::vector<Monitor> read_monitors(bool primary_only);
  std::optional<PixelRect> desktop_work_area();

  std::mutex mutex_;
  Display* display_;
  double scale_;
};

}  // namespace platform::x11
