#pragma once
// The test host's control channel: one JSON object per line in, one per line out. Each
// request carries an "op" and an optional "id" that its answer repeats. The protocol is
// described in docs/testhost.md.
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/sim/sim_app.hpp"
#include "platform/sim/sim_platform.hpp"

namespace testhost {

using Json = nlohmann::ordered_json;

class ControlChannel {
 public:
  using Writer = std::function<void(const Json& line)>;

  ControlChannel(shell::sim::SimApp& app, platform::sim::SimPlatform& platform, Writer writer)
      : app_(app), platform_(platform), write_(std::move(writer)) {}

  // Handles one request line; its answer goes to the writer, now or (invoke) later.
  void handle_line(const std::string& line);
  void handle(const Json& request);

 private:
  Json answer(const Json& request);  // every op except invoke

  shell::sim::SimApp& app_;
  platform::sim::SimPlatform& platform_;
  Writer write_;
};

}  // namespace testhost
