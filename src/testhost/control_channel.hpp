#pragma once
// The test host's control channel: one JSON object per line in, one per line out. Each
// request carries an "op" and an optional "id" that its answer repeats. The protocol is
// described in docs/testhost.md.
#include <functional>
#include <string>

#include "testhost/control_ops.hpp"

namespace testhost {

class ControlChannel {
 public:
  using Writer = std::function<void(const Json& line)>;

  ControlChannel(shell::sim::SimApp& app, platform::sim::SimPlatform& platform, Writer writer);

  // Handles one request line; its answer goes to the writer, now or (invoke) later.
  void handle_line(const std::string& line);
  void handle(const Json& request);

 private:
  OpContext context_;
  OpTable ops_;
  Writer write_;
};

}  // namespace testhost
