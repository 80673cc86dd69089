#pragma once
// Monitors of a Wayland session: each wl_output with its mode and scale, placed by
// xdg-output's logical position where the compositor offers it. A client learns nothing of
// panels, so a work area is the whole output; no output is primary.
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/displays.hpp"
#include "platform/wayland/wl_connection.hpp"

namespace platform::wayland {

class WaylandDisplays final : public platform::Displays {
 public:
  static util::Result<std::unique_ptr<WaylandDisplays>> open(const std::string& display_name = {});
  ~WaylandDisplays() override;

  util::Result<std::vector<Monitor>> monitors() override;
  util::Result<std::optional<Monitor>> primary() override;
  bool may_report_housings() const override { return false; }

  struct Output;  // one wl_output and what its events said

 private:
  explicit WaylandDisplays(std::unique_ptr<Connection> connection);
  void add_output(const Global& global);
  void remove_output(std::uint32_t name);
  void publish();

  std::unique_ptr<Connection> connection_;
  wl_proxy* xdg_manager_ = nullptr;
  std::map<std::uint32_t, std::unique_ptr<Output>> outputs_;  // by global name; thread only

  mutable std::mutex mutex_;
  std::vector<Monitor> monitors_;  // complete outputs, in the order the compositor named them
};

}  // namespace platform::wayland
