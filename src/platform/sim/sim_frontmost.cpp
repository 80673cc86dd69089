#include "platform/sim/sim_frontmost.hpp"

namespace platform::sim {

std::optional<FrontApp> SimFrontmost::frontmost() {
  std::lock_guard lock(mutex_);
  return front_;
}

bool SimFrontmost::program_is_active() {
  std::lock_guard lock(mutex_);
  return active_;
}

bool SimFrontmost::is_running(std::int32_t id) {
  std::lock_guard lock(mutex_);
  return running_.count(id) > 0;
}

bool SimFrontmost::can_yield() {
  std::lock_guard lock(mutex_);
  return can_yield_;
}

void SimFrontmost::yield_to(std::int32_t id) {
  std::lock_guard lock(mutex_);
  log_.push_back("yield " + std::to_string(id));
}

util::Result<void> SimFrontmost::activate(std::int32_t id) {
  std::lock_guard lock(mutex_);
  if (auto e = failures_.get("activate")) return util::err(*e);
  log_.push_back("activate " + std::to_string(id));
  active_ = false;
  front_ = FrontApp{id, false};
  return {};
}

void SimFrontmost::set_frontmost(std::optional<FrontApp> app) {
  std::lock_guard lock(mutex_);
  front_ = app;
}

void SimFrontmost::set_program_active(bool active) {
  std::lock_guard lock(mutex_);
  active_ = active;
}

void SimFrontmost::set_running(std::set<std::int32_t> ids) {
  std::lock_guard lock(mutex_);
  running_ = std::move(ids);
}

void SimFrontmost::set_can_yield(bool can) {
  std::lock_guard lock(mutex_);
  can_yield_ = can;
}

std::vector<std::string> SimFrontmost::log() const {
  std::lock_guard lock(mutex_);
  return log_;
}

}  // namespace platform::sim
