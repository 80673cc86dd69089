/*
 * Checks that SniClicks turns a sequence of tray calls into icon events. Activate,
 * SecondaryActivate and ContextMenu become left, middle and right clicks. Two activations no more
 * than the double-click time apart also produce a left double click. run feeds calls at chosen
 * millisecond offsets and writes one letter per call, so each case reads as a short string.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/tray_clicks.hpp"

namespace {

using shell::SniCall;
using Kind = shell::TrayEvent::Kind;

struct Call {
  SniCall call;
  int at_ms;
};

// One letter per call: C left click (released), M middle click, R right click, D left
// double click, - nothing.
std::string run(const std::vector<Call>& calls) {
  // 400 ms is the double-click time the case timings are written against.
  shell::SniClicks clicks(std::chrono::milliseconds(400));
  const auto start = shell::SniClicks::Clock::time_point{} + std::chrono::hours(1);
  std::string out;
  for (const auto& c : calls) {
    auto e = clicks.on_call(c.call, {100, 5}, start + std::chrono::milliseconds(c.at_ms));
    if (!e) {
      out += '-';
      continue;
    }
    // Every event is expected to carry the pointer position passed in and an empty rectangle.
    EXPECT_EQ(e->pointer.x, 100);
    EXPECT_EQ(e->pointer.y, 5);
    EXPECT_EQ(e->rect.size.width, 0u);
    if (e->kind == Kind::DoubleClick) {
      EXPECT_EQ(e->button, shell::TrayButton::Left);
      out += 'D';
      continue;
    }
    EXPECT_EQ(e->kind, Kind::Click);
    EXPECT_EQ(e->state, shell::TrayButtonState::Up);
    out += e->button == shell::TrayButton::Left ? 'C' : e->button == shell::TrayButton::Middle ? 'M' : 'R';
  }
  return out;
}

constexpr auto A = SniCall::Activate;
constexpr auto S = SniCall::SecondaryActivate;
constexpr auto R = SniCall::ContextMenu;

struct Case {
  const char* what;
  std::vector<Call> calls;
  const char* expected;
};

// Gaps count from the previous activation. In {0, 300, 600, 900} each gap is 300, so after the
// double click the run stays silent. {0, 300, 800} has a 500 gap and starts a new click. A gap of
// exactly 400 still pairs, and 401 does not.
TEST(SniClicks, CallsBecomeTheIconEvents) {
  const Case cases[] = {
      {"one activation is a left click", {{A, 0}}, "C"},
      {"a secondary activation alone is a middle click", {{S, 0}}, "M"},
      {"the context menu is a right click", {{R, 0}}, "R"},
      {"two activations close together are a double click", {{A, 0}, {A, 250}}, "CD"},
      {"an Activate and a SecondaryActivate pair is a double click", {{A, 0}, {S, 200}}, "CD"},
      {"a SecondaryActivate and an Activate pair is a double click", {{S, 0}, {A, 200}}, "MD"},
      {"at exactly the double-click time it is still one", {{A, 0}, {A, 400}}, "CD"},
      {"slower activations are two clicks", {{A, 0}, {A, 401}}, "CC"},
      {"a third activation belongs to the double click", {{A, 0}, {A, 150}, {A, 300}}, "CD-"},
      {"a run of clicks is one double click", {{A, 0}, {A, 300}, {A, 600}, {A, 900}}, "CD--"},
      {"after the run a new click opens again", {{A, 0}, {A, 300}, {A, 800}}, "CDC"},
      {"a right click in between starts anew", {{A, 0}, {R, 100}, {A, 200}}, "CRC"},
      {"two right clicks are two clicks", {{R, 0}, {R, 100}}, "RR"},
      {"double clicks one after the other", {{A, 0}, {A, 200}, {A, 1000}, {A, 1200}}, "CDCD"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.calls), c.expected) << c.what;
}

}  // namespace
