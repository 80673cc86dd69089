#pragma once
// The clipboard of a Wayland session through data-control (ext-data-control-v1, or
// zwlr-data-control-unstable-v1 where only that exists). Reads and writes work without a
// focused window of ours; the service thread answers other clients' reads of our writes.
#include <functional>
#include <memory>

#include "platform/clip_read.hpp"
#include "platform/wayland/wl_clip_service.hpp"
#include "util/result.hpp"

namespace platform::wayland {

class WaylandPasteboard final : public platform::PolicyPasteboard {
 public:
  using Options = ClipOptions;

  // Connects to the compositor; fails when it offers no data-control protocol.
  static util::Result<std::unique_ptr<WaylandPasteboard>> open(const Options& options = {});
  ~WaylandPasteboard() override;

  // The data-control manager interface in use.
  const char* protocol_name() const { return service_->protocol_name(); }
  bool available() override;
  std::uint64_t change_count() override;
  // Called on the service's thread when another client changed the clipboard.
  void set_change_callback(std::function<void()> callback) override;
  util::Result<void> write_text(const std::string& text) override;
  util::Result<void> write_png(const std::vector<unsigned char>& png) override;

 protected:
  platform::Offered offered() override;
  platform::Fetched fetch(const std::string& type) override;

 private:
  explicit WaylandPasteboard(std::unique_ptr<ClipService> service);
  std::unique_ptr<ClipService> service_;
};

}  // namespace platform::wayland
