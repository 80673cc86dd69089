#pragma once
// The island's placement over a camera housing, found from the monitor list, and the
// record the notch page sizes itself by.
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/displays.hpp"

namespace notch {

inline constexpr double NOTCH_WINDOW_WIDTH = 596;
inline constexpr double NOTCH_PANEL_WIDTH = 540;
inline constexpr double NOTCH_PANEL_EXTRA_HEIGHT = 196;
inline constexpr double NOTCH_PANEL_MARGIN = 28;
inline constexpr double MIN_NOTCH_WIDTH = 40;

// All in points. window_y is the window's bottom edge with the origin at the bottom left of
// the first monitor, y upwards; top_y is the housing's top edge with the origin at the top
// left of the first monitor, y downwards (the pointer's space).
struct Geometry {
  double window_x = 0;
  double window_y = 0;
  double window_width = 0;
  double window_height = 0;
  double center_x = 0;
  double top_y = 0;
  double notch_width = 0;
  double notch_height = 0;

  bool operator==(const Geometry&) const = default;
};

// The first monitor with a camera housing at least MIN_NOTCH_WIDTH wide; none without one.
std::optional<Geometry> detect(const std::vector<platform::Monitor>& monitors);

// The NotchMetrics record: notchW, notchH, winW, winH, panelW, panelH.
nlohmann::ordered_json metrics_json(const Geometry& g);

// The housing itself, one point higher.
bool in_trigger_zone(const Geometry& g, double x, double y);
// The panel below the housing with 10 points of margin left, right and below.
bool in_hover_region(const Geometry& g, double x, double y);

}  // namespace notch
