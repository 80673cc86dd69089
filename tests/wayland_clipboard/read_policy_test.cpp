// Other owners' clipboards read through the shared read policy: the owners of
// support/clip_read_cases.hpp (those a Wayland pipe can carry), played by the test's compositor.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fake_compositor.hpp"
#include "platform/wayland/wl_pasteboard.hpp"
#include "support/clip_read_cases.hpp"

namespace {

using namespace std::chrono_literals;
using platform::wayland::WaylandPasteboard;

std::vector<fake::Compositor::Typed> typed(const std::vector<clipcases::Offer>& offers) {
  std::vector<fake::Compositor::Typed> types;
  for (const auto& o : offers) types.push_back({o.type, o.value, o.delay});
  return types;
}

class ReadPolicy : public ::testing::Test {
 protected:
  void SetUp() override {
    WaylandPasteboard::Options options;
    options.display = compositor_.socket();
    auto pb = WaylandPasteboard::open(options);
    ASSERT_TRUE(pb.ok()) << pb.error();
    pb_ = std::move(*pb);
  }

  // Makes the compositor offer `offers` and waits until the pasteboard has seen them.
  clipcases::OfferFn offer = [this](const std::vector<clipcases::Offer>& offers) {
    const auto before = pb_->change_count();
    compositor_.set_typed_selection(typed(offers));
    auto seen = [&] { return pb_->change_count() != before && pb_->offered_types().size() == offers.size(); };
    const auto end = std::chrono::steady_clock::now() + 3s;
    while (!seen() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
    return seen();
  };

  fake::Compositor compositor_;
  std::unique_ptr<WaylandPasteboard> pb_;
};

TEST_F(ReadPolicy, TextIsTheFirstOfferedTypeThatGivesOne) { clipcases::expect_text_cases(*pb_, offer, false); }

TEST_F(ReadPolicy, TheHintMarksSecretsAndAHintNotReadInTimeToo) { clipcases::expect_secret_cases(*pb_, offer); }

}  // namespace
