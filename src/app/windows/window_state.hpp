#pragma once
// Process-wide values of the popup and popover, kept in the app's state store.
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

#include "app/app_state.hpp"
#include "platform/input.hpp"
#include "shell/shell.hpp"

namespace app {

// A steady-clock stamp in milliseconds; kNever until first written.
inline constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::min();

struct WindowState {
  std::atomic<std::int64_t> popup_shown_at{kNever};  // steady ms of the last open
  std::atomic<std::uint64_t> popup_open_seq{0};
  std::atomic<std::uint64_t> control_height{360};
  std::atomic<bool> control_opens_below{true};

  std::mutex anchor_mutex;
  std::optional<platform::DesktopPoint> cursor_anchor;
};

inline WindowState& window_state(shell::App& app) { return state_of<WindowState>(app); }

// Milliseconds of the app's steady clock.
std::int64_t steady_millis(shell::App& app);
// now - then in milliseconds, 0 when negative; "a long time" when then is kNever.
std::int64_t elapsed_millis(std::int64_t now, std::int64_t then);

}  // namespace app
