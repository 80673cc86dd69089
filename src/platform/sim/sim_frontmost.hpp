#pragma once
// Scriptable frontmost application: which application is in front, whether the program is
// active, which applications run; yields and activations are logged ("yield 42",
// "activate 42"); activate can be made to fail ("activate").
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/frontmost.hpp"
#include "platform/sim/failures.hpp"

namespace platform::sim {

class SimFrontmost final : public Frontmost {
 public:
  std::optional<FrontApp> frontmost() override;
  bool program_is_active() override;
  bool is_running(std::int32_t id) override;
  bool can_yield() override;
  void yield_to(std::int32_t id) override;
  util::Result<void> activate(std::int32_t id) override;

  void set_frontmost(std::optional<FrontApp> app);
  void set_program_active(bool active);
  // Running applications; the frontmost one is not added by itself.
  void set_running(std::set<std::int32_t> ids);
  void set_can_yield(bool can);
  std::vector<std::string> log() const;
  platform::sim::Failures& failures() { return failures_; }

 private:
  mutable std::mutex mutex_;
  std::optional<FrontApp> front_;
  bool active_ = false;
  bool can_yield_ = true;
  std::set<std::int32_t> running_;
  std::vector<std::string> log_;
  platform::sim::Failures failures_;
};

}  // namespace platform::sim
