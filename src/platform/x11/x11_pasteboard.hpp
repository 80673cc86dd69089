#pragma once
// The CLIPBOARD selection on X11. A service thread with its own X connection watches owner
// changes (XFixes), performs conversions for readers and answers requests while we own the
// selection; callers on any thread block only until their request is answered or times out.
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "platform/clip_read.hpp"
#include "platform/clipboard_options.hpp"
#include "util/result.hpp"

namespace platform::x11 {

class ClipService;

class X11Pasteboard final : public platform::PolicyPasteboard {
 public:
  using Options = platform::ClipboardOptions;

  // Connects to the display and starts the service thread.
  static util::Result<std::unique_ptr<X11Pasteboard>> open(Options options);
  static util::Result<std::unique_ptr<X11Pasteboard>> open() { return open(Options{}); }
  ~X11Pasteboard() override;

  // False once the X connection is gone.
  bool available() override;
  std::uint64_t change_count() override;
  // Called on the service's thread when another client took the clipboard.
  void set_change_callback(std::function<void()> callback) override;
  util::Result<void> write_text(const std::string& text) override;
  util::Result<void> write_primary_text(const std::string& text) override;
  util::Result<void> write_png(const std::vector<unsigned char>& png) override;

 protected:
  platform::Offered offered() override;
  // Data of another type than the target asked for, or not 8-bit, is not as asked.
  platform::Fetched fetch(const std::string& type) override;

 private:
  explicit X11Pasteboard(std::unique_ptr<ClipService> service);
  std::unique_ptr<ClipService> service_;
};

}  // namespace platform::x11
