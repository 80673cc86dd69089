// Monitors of a Wayland session from the outputs a compositor announces, also later ones.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fake_compositor.hpp"
#include "platform/wayland/wl_displays.hpp"

namespace {

using namespace std::chrono_literals;

// Polls every 5 ms for up to 3 s until exactly n monitors are listed. It returns the last list
// even if its size is wrong, or an empty one on error, so the caller's size assertion reports the
// failure.
std::vector<platform::Monitor> wait_for(platform::wayland::WaylandDisplays& d, std::size_t n) {
  const auto end = std::chrono::steady_clock::now() + 3s;
  for (;;) {
    auto list = d.monitors();
    if ((list.ok() && list->size() == n) || std::chrono::steady_clock::now() > end) return list.ok() ? *list : std::vector<platform::Monitor>{};
    std::this_thread::sleep_for(5ms);
  }
}

TEST(WaylandDisplays, FollowOutputsAsTheyComeAndGo) {
  // Protocol::None announces no data-control manager, only the seat and the outputs added below.
  fake::Compositor compositor(fake::Protocol::None);
  // The returned number identifies the output for remove_output later.
  const int first = compositor.add_output(0, 0, 2560, 1600, 2);
  auto opened = platform::wayland::WaylandDisplays::open(compositor.socket());
  ASSERT_TRUE(opened.ok()) << (opened.ok() ? "" : opened.error());
  auto& displays = **opened;

  auto list = wait_for(displays, 1);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].size.width, 2560u);
  EXPECT_EQ(list[0].size.height, 1600u);
  EXPECT_EQ(list[0].scale_factor, 2);
  // Without panel information the work area is expected to be the full 2560 output width.
  EXPECT_EQ(list[0].work_area.width, 2560u) << "a client learns of no panels";
  EXPECT_FALSE(list[0].housing);
  EXPECT_FALSE(displays.may_report_housings());
  auto primary = displays.primary();
  ASSERT_TRUE(primary.ok());
  EXPECT_FALSE(*primary) << "Wayland names no primary output";

  // The second output lies to the right of the first and is expected as the second list entry.
  compositor.add_output(2560, 0, 1920, 1080, 1);
  list = wait_for(displays, 2);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].position.x, 2560);
  EXPECT_EQ(list[1].scale_factor, 1);

  // After the first output is removed, only the 1920-wide one may remain.
  compositor.remove_output(first);
  list = wait_for(displays, 1);
  ASSERT_EQ(list.size(), 1u) << "a removed output is not reported";
  EXPECT_EQ(list[0].size.width, 1920u);
}

}  // namespace
