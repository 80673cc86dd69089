#pragma once
// Where the pointer is, in a Wayland session whose compositor offers layer-shell. A client
// learns the pointer only while it is over one of its own surfaces, so each question maps a
// transparent overlay over every output for a moment and reads the pointer's enter event.
// The overlays take the pointer until the answer comes (a few milliseconds), then go.
// Each question runs on its own short connection; any thread may ask, one at a time.
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "platform/input.hpp"

namespace platform::wayland {

class WaylandPointerProbe final : public platform::Pointer {
 public:
  // Fails where the compositor offers no layer-shell (then nothing can learn the pointer).
  static util::Result<std::unique_ptr<WaylandPointerProbe>> open(const std::string& display_name = {});

  util::Result<DesktopPoint> location() override;
  util::Result<DesktopPoint> physical_position() override;

  // How long a question waits for the enter event.
  static constexpr std::chrono::milliseconds kWait{300};

 private:
  explicit WaylandPointerProbe(std::string display_name) : display_name_(std::move(display_name)) {}
  struct Answer {
    DesktopPoint logical;
    double scale = 1;
  };
  util::Result<Answer> ask();

  const std::string display_name_;
  std::mutex mutex_;  // one question at a time
};

}  // namespace platform::wayland
