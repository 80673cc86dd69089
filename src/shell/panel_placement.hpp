#pragma once
// Where a panel (a layer surface of a Wayland compositor) goes for a point of the desktop: a
// layer surface sits on one output, at margins from that output's top-left corner.
#include <cstddef>
#include <optional>
#include <vector>

#include "shell/shell.hpp"

namespace shell {

// An output in the compositor's logical coordinates, with its scale (physical pixels per
// logical unit).
struct PanelOutput {
  int x = 0, y = 0, width = 0, height = 0;
  int scale = 1;
};

struct PanelSpot {
  std::size_t output = 0;
  int left = 0, top = 0;  // margins from the output's top-left corner
};

// The output holding the logical point (x, y), else the nearest one (the first of equals);
// none without outputs.
std::optional<PanelSpot> panel_spot(const std::vector<PanelOutput>& outputs, int x, int y);

// A position in physical pixels of the outputs' frames (each output's logical frame times its
// scale) in logical coordinates: by the output whose physical frame holds it, else the nearest.
// Without outputs, the position as it is.
LogicalPosition logical_from_physical(const std::vector<PanelOutput>& outputs, PhysicalPosition pos);

}  // namespace shell
