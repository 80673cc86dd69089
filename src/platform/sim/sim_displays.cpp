#include "platform/sim/sim_displays.hpp"

namespace platform::sim {

util::Result<std::vector<Monitor>> SimDisplays::monitors() {
  std::lock_guard lock(mutex_);
  calls_.push_back("monitors");
  if (auto e = failures_.get("monitors")) return util::err(*e);
  return monitors_;
}

util::Result<std::optional<Monitor>> SimDisplays::primary() {
  std::lock_guard lock(mutex_);
  calls_.push_back("primary");
  if (auto e = failures_.get("primary")) return util::err(*e);
  return primary_;
}

void SimDisplays::set_monitors(std::vector<Monitor> monitors) {
  std::lock_guard lock(mutex_);
  monitors_ = std::move(monitors);
}

void SimDisplays::set_primary(std::optional<Monitor> primary) {
  std::lock_guard lock(mutex_);
  primary_ = std::move(primary);
}

std::vector<std::string> SimDisplays::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

Monitor make_monitor(PixelRect frame, PixelRect work_area, double scale, std::string name) {
  Monitor m;
  if (!name.empty()) m.name = std::move(name);
  m.position = {frame.x, frame.y};
  m.size = {frame.width, frame.height};
  m.work_area = work_area;
  m.scale_factor = scale;
  return m;
}

}  // namespace platform::sim
