#pragma once
// The CLIPBOARD selection on X11. A service thread with its own X connection watches owner
// changes (XFixes), performs conversions for readers and answers requests while we own the
// selection; callers on any thread block only until their request is answered or times out.
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "platform/clipboard_options.hpp"
#include "platform/pasteboard.hpp"
#include "util/result.hpp"

namespace platform::x11 {

class ClipService;

class X11Pasteboard final : public platform::Pasteboard {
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
  util::Result<std::string> read_text() override;
  std::optional<std::vector<unsigned char>> read_data(const std::string& mime) override;
  std::vector<std::string> read_file_paths() override;
  bool may_offer(const std::string& mime) override;
  bool may_offer_text() override;
  bool content_is_secret() override;
  util::Result<void> write_text(const std::string& text) override;
  util::Result<void> write_primary_text(const std::string& text) override;
  util::Result<void> write_png(const std::vector<unsigned char>& png) override;

 private:
  explicit X11Pasteboard(std::unique_ptr<ClipService> service);
  std::unique_ptr<ClipService> service_;
};

}  // namespace platform::x11
