#pragma once
// Scriptable displays: a monitor list and a primary monitor set by the test; each query can
// be made to fail ("monitors", "primary") and is logged.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/displays.hpp"
#include "platform/sim/failures.hpp"

namespace platform::sim {

class SimDisplays final : public Displays {
 public:
  util::Result<std::vector<Monitor>> monitors() override;
  util::Result<std::optional<Monitor>> primary() override;
  bool may_report_housings() const override { return reports_housings_; }
  void set_reports_housings(bool reports) { reports_housings_ = reports; }

  void set_monitors(std::vector<Monitor> monitors);
  void set_primary(std::optional<Monitor> primary);
  platform::sim::Failures& failures() { return failures_; }
  std::vector<std::string> calls() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Monitor> monitors_;
  std::optional<Monitor> primary_;
  std::vector<std::string> calls_;
  platform::sim::Failures failures_;
  std::atomic<bool> reports_housings_{true};
};

// A monitor from its physical frame, work area and scale.
Monitor make_monitor(PixelRect frame, PixelRect work_area, double scale = 1, std::string name = "");

}  // namespace platform::sim
