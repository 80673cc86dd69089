#pragma once
// Small numeric helpers shared by the popup and popover placement.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace app::geometry {

// Clamp where the lower bound wins when the range is empty.
inline double clamp_low_wins(double v, double lo, double hi) { return std::max(std::min(v, std::max(hi, lo)), lo); }

// Rounded half away from zero, cut to the signed 32-bit range.
inline std::int32_t round_to_i32(double v) {
  double r = std::round(v);
  if (std::isnan(r)) return 0;
  r = std::clamp(r, double(std::numeric_limits<std::int32_t>::min()), double(std::numeric_limits<std::int32_t>::max()));
  return static_cast<std::int32_t>(r);
}

// Cut to 0..4294967295 and truncated.
inline std::uint32_t truncate_to_u32(double v) {
  if (std::isnan(v) || v <= 0) return 0;
  if (v >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(v);
}

}  // namespace app::geometry
