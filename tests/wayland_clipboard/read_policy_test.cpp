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
  void offer(const std::vector<clipcases::Offer>& offers) {
    const auto before = pb_->change_count();
    compositor_.set_typed_selection(typed(offers));
    const auto end = std::chrono::steady_clock::now() + 3s;
    while (pb_->change_count() == before && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
    ASSERT_NE(pb_->change_count(), before);
    // The offer's types arrive with the selection event; let them settle.
    std::this_thread::sleep_for(30ms);
  }

  fake::Compositor compositor_;
  std::unique_ptr<WaylandPasteboard> pb_;
};

TEST_F(ReadPolicy, TextIsTheFirstOfferedTypeThatGivesOne) {
  for (const auto& c : clipcases::text_cases()) {
    if (clipcases::x11_only(c.offers)) continue;
    offer(c.offers);
    auto got = pb_->read_text();
    ASSERT_EQ(got.ok(), c.text.has_value()) << c.name << ": " << (got.ok() ? *got : got.error());
    if (c.text) {
      EXPECT_EQ(*got, *c.text) << c.name;
    }
  }
}

TEST_F(ReadPolicy, TheHintMarksSecretsAndAHintNotReadInTimeToo) {
  for (const auto& c : clipcases::secret_cases()) {
    offer(c.offers);
    EXPECT_EQ(pb_->content_is_secret(), c.secret) << c.name;
  }
}

}  // namespace
