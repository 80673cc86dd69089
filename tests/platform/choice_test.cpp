/*
 * Checks how platform::choose picks X11 or Wayland from a forced override, the Wayland display
 * value and a compositor probe passed as a callback, and how describe turns a choice into the
 * start line. The table test counts probe calls, so each row also shows whether choose needed the
 * probe or decided without it.
 */
#include <gtest/gtest.h>

#include "platform/choice.hpp"

namespace {

// One row: the override (null when unset), the display value (null when unset, empty string for
// the empty case), the probe's answer, and the expected kind and probe use.
struct ChoiceCase {
  const char* name;
  const char* forced;
  const char* wayland_display;
  bool data_control;
  platform::Kind kind;
  bool asks_compositor;
};

TEST(PlatformChoice, FollowsTheDisplayTheCompositorAndTheOverride) {
  using platform::Kind;
  const ChoiceCase cases[] = {
      {"x11 session", nullptr, nullptr, true, Kind::X11, false},
      {"empty wayland display", nullptr, "", true, Kind::X11, false},
      {"wayland with data-control", nullptr, "wayland-1", true, Kind::Wayland, true},
      {"wayland without it (GNOME)", nullptr, "wayland-0", false, Kind::X11, true},
      {"forced x11", "x11", "wayland-1", true, Kind::X11, false},
      {"forced wayland", "wayland", "wayland-0", false, Kind::Wayland, false},
      {"unknown override", "mir", "wayland-1", true, Kind::Wayland, true},
  };
  for (const auto& c : cases) {
    int asked = 0;
    // The probe counts its calls, so an asks_compositor of false proves the row was decided
    // without it, as in the forced x11 row or the empty display row.
    const auto choice = platform::choose(c.forced, c.wayland_display, [&] {
      ++asked;
      return c.data_control;
    });
    EXPECT_EQ(choice.kind, c.kind) << c.name;
    EXPECT_EQ(asked, c.asks_compositor ? 1 : 0) << c.name;
  }
}

TEST(PlatformChoice, TheStartLineNamesPlatformAndReason) {
  const auto forced = platform::choose("x11", "wayland-1", [] { return true; });
  EXPECT_EQ(platform::describe(forced), "[quorvel] platform: x11 (QUORVEL_PLATFORM=x11)");
  const auto odd = platform::choose("mir", nullptr, [] { return true; });
  EXPECT_EQ(platform::describe(odd), "[quorvel] platform: x11 (no Wayland display; QUORVEL_PLATFORM=mir ignored)");
}

}  // namespace
