#pragma once
// The control popover under the tray icon, its height refit, and the settings window.
#include <cstdint>
#include <optional>

#include "platform/displays.hpp"
#include "shell/shell.hpp"

namespace app {

inline constexpr const char* CONTROL_LABEL = "control";
inline constexpr const char* SETTINGS_LABEL = "settings";
inline constexpr const char* MAIN_LABEL = "main";
inline constexpr double CONTROL_WIDTH = 280;

// Icon rectangle as the tray reports it: physical pixels, or logical points.
struct IconRect {
  bool logical = false;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

struct ControlPlacementInput {
  double scale = 1;
  double popover_width = 0;   // physical
  double popover_height = 0;  // physical
  IconRect icon;
  platform::PixelPoint click;
};

struct ControlPlacement {
  bool below = true;
  double cx = 0;         // icon centre, physical
  double probe_y = 0;    // icon middle, physical: the point whose display is used
  double left = 0;       // unclamped
  double top = 0;        // unclamped
};

// The popover's corner before clamping (steps 6 to 10 of the open).
ControlPlacement compute_control_placement(const ControlPlacementInput& in);
// Clamps into the frame with the 8 px margin (top-left wins) and rounds to whole pixels.
platform::PixelPoint clamp_control_position(double left, double top, double pw, double ph,
                                            const std::optional<platform::PixelRect>& frame);
// A page height turned into the stored height: 200 to 720, rounded up; none when not finite.
std::optional<std::uint64_t> control_height_for(double requested);

void handle_tray_event(shell::App& app, const shell::TrayEvent& event);
void open_control_popover(shell::App& app, const IconRect& icon, platform::PixelPoint click);
void fit_control_height(shell::App& app, double height);
void open_settings_window(shell::App& app);

// The stored popover height (logical), 360 until the page reports one.
std::uint64_t control_height(shell::App& app);

}  // namespace app
