#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "platform/x11/x11_pasteboard.hpp"
#include "x11_support.hpp"

namespace x11test {

class PasteboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_DISPLAY();
    open_pasteboard(options_);
  }

  void open_pasteboard(const platform::x11::X11Pasteboard::Options& options) {
    auto pb = platform::x11::X11Pasteboard::open(options);
    ASSERT_TRUE(pb.ok()) << pb.error();
    pb_ = std::move(*pb);
  }

  // Waits until the change counter differs from before.
  bool count_moves_from(std::uint64_t before) {
    return wait_until([&] { return pb_->change_count() != before; });
  }

  // Starts xclip owning the clipboard and waits until the service has seen it take over.
  std::unique_ptr<Process> copy_with_xclip(const Bytes& bytes, const std::string& target = {}) {
    const auto before = pb_->change_count();
    auto p = xclip_in(bytes, target);
    EXPECT_TRUE(count_moves_from(before)) << "xclip never took the clipboard";
    return p;
  }

  platform::x11::X11Pasteboard::Options options_;
  std::unique_ptr<platform::x11::X11Pasteboard> pb_;
};

}  // namespace x11test
