#pragma once
// The icon events of a StatusNotifierItem. Hosts call Activate on a primary click,
// SecondaryActivate on a middle click and ContextMenu on a secondary click, and none reports a
// double click: some send the second click of one as a second Activate, others as
// SecondaryActivate. So two activations within the double-click time are one double click,
// and further activations in the same run of clicks are part of it.
#include <chrono>
#include <optional>

#include "shell/shell.hpp"

namespace shell {

enum class SniCall { Activate, SecondaryActivate, ContextMenu };

class SniClicks {
 public:
  using Clock = std::chrono::steady_clock;

  explicit SniClicks(std::chrono::milliseconds double_click_time) : double_click_time_(double_click_time) {}

  // The icon event of one call at the point the host gives, or none (a click that belongs
  // to a double click already reported).
  std::optional<TrayEvent> on_call(SniCall call, PhysicalPosition at, Clock::time_point now);

 private:
  std::chrono::milliseconds double_click_time_;
  std::optional<Clock::time_point> last_activation_;
  bool doubled_ = false;  // the current run of activations was reported as a double click
};

}  // namespace shell
