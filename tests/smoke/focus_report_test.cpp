// A window's focus as reported to its pages: a focus-out followed by a focus-in before the
// main loop is idle (a compositor re-entering the window) reports nothing; real changes are
// reported once each, in order.
#include <gtest/gtest.h>
#include <glib.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "shell/gtk/focus_report.hpp"

namespace {

using shell::gtk::FocusReport;

void drain() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

struct Steps {
  const char* name;
  std::string steps;  // i: focus-in, o: focus-out, q: a focus-in queued as a display event, .: loop idle
  std::vector<bool> reported;
};

void PrintTo(const Steps& s, std::ostream* os) { *os << s.steps; }

class FocusSteps : public ::testing::TestWithParam<Steps> {};

TEST_P(FocusSteps, ReportsWhatTheWindowEndedUpWith) {
  std::vector<bool> seen;
  FocusReport report([&](bool in) { seen.push_back(in); });
  for (char c : GetParam().steps) {
    if (c == 'i') report.focus_in();
    if (c == 'o') report.focus_out();
    if (c == 'q') {
      g_idle_add_full(G_PRIORITY_DEFAULT, +[](gpointer r) {
        static_cast<FocusReport*>(r)->focus_in();
        return G_SOURCE_REMOVE;
      }, &report, nullptr);
    }
    if (c == '.') drain();
  }
  drain();
  EXPECT_EQ(seen, GetParam().reported);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, FocusSteps,
    ::testing::Values(Steps{"gained", "i", {true}},
                      Steps{"gained_then_lost", "i.o", {true, false}},
                      Steps{"out_and_in_again_at_once", "i.oi", {true}},
                      Steps{"in_queued_behind_the_out", "i.oq", {true}},
                      Steps{"lost_then_gained_again", "i.o.i", {true, false, true}},
                      Steps{"re_entered_then_really_lost", "i.oi.o", {true, false}},
                      Steps{"out_without_focus", "o.", {}},
                      Steps{"two_outs_report_one", "i.oo", {true, false}},
                      Steps{"two_ins_report_one", "ii", {true}}),
    [](const ::testing::TestParamInfo<Steps>& p) { return std::string(p.param.name); });

TEST(FocusReportLifetime, APendingLossDiesWithTheWindow) {
  std::vector<bool> seen;
  auto report = std::make_unique<FocusReport>([&](bool in) { seen.push_back(in); });
  report->focus_in();
  report->focus_out();
  report.reset();
  drain();
  EXPECT_EQ(seen, std::vector<bool>{true});
}

}  // namespace
