#pragma once
// The notch tracker: samples the pointer, enters and leaves the hover state, streams the
// pointer to the notch page while hovering and posts sync about every 2 seconds.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>

#include "shell/shell.hpp"

namespace notch::mac {

// The island is in its hover state.
inline std::atomic<bool> HOVERING{false};

inline constexpr std::chrono::seconds REFRESH_INTERVAL{2};
inline constexpr std::chrono::milliseconds NO_GEOMETRY_WAIT{500};
inline constexpr std::chrono::milliseconds NO_POINTER_WAIT{200};
inline constexpr std::chrono::milliseconds IDLE_SAMPLE{45};
inline constexpr std::chrono::milliseconds HOVER_SAMPLE{30};
inline constexpr std::uint8_t MISSES_TO_LEAVE = 4;

// What the tracker thread keeps between samples.
struct TrackerState {
  std::chrono::steady_clock::time_point refreshed;
  bool armed = false;
  std::uint8_t misses = 0;
  double last_x = std::numeric_limits<double>::quiet_NaN();
  double last_y = std::numeric_limits<double>::quiet_NaN();
};

// One pass of the loop; answers how long to sleep before the next.
std::chrono::milliseconds tracker_step(shell::App& app, TrackerState& state);

// The thread body: tracker_step and its sleep on the app's clock, for ever.
[[noreturn]] void tracker_loop(shell::App& app);

// Called on the tracker thread.
void begin_hover(shell::App& app);
void end_hover(shell::App& app);

}  // namespace notch::mac
