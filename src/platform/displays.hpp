#pragma once
// Monitors as the desktop reports them: frames and work areas in physical pixels, each with
// its scale factor, and an optional camera-housing record. Any thread may call.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace platform {

struct PixelPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
};
struct PixelSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
struct PixelRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// A camera housing cut into the top edge of a display, in logical points: the top inset of
// the display's safe area and the widths of the two top areas left and right of it.
struct CameraHousing {
  double top_inset = 0;
  double left_area_width = 0;
  double right_area_width = 0;
};

struct Monitor {
  std::optional<std::string> name;
  PixelSize size;          // full frame
  PixelPoint position;     // top-left of the full frame
  PixelRect work_area;     // without panels and docks
  double scale_factor = 1;
  std::optional<CameraHousing> housing;
};

class Displays {
 public:
  virtual ~Displays() = default;
  // Every monitor, in the desktop's order.
  virtual util::Result<std::vector<Monitor>> monitors() = 0;
  // The primary monitor; none when the desktop names none.
  virtual util::Result<std::optional<Monitor>> primary() = 0;
  // False where no monitor can ever carry a camera housing (the desktop has no way to say).
  virtual bool may_report_housings() const { return true; }
};

}  // namespace platform
