// The Wayland pasteboard against a compositor of the test's own: what other clients offer,
// what we write, what moves the change counter, and reads that must end.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fake_compositor.hpp"
#include "platform/wayland/wl_pasteboard.hpp"

namespace {

using namespace std::chrono_literals;
using platform::wayland::WaylandPasteboard;

// Polls `condition` every 5 ms until it holds or `limit` runs out. The check after the loop lets a
// state that arrived during the last sleep still count, so a slow run fails only when the state
// never comes.
template <class F>
bool eventually(F condition, std::chrono::milliseconds limit = 3000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return condition();
}

// `options` is taken by value, so the display set here stays out of the caller's copy. On failure
// the error becomes a non-fatal expectation and the result is null, which is why every caller
// asserts on it before use.
std::unique_ptr<WaylandPasteboard> open(const fake::Compositor& compositor, WaylandPasteboard::Options options = {}) {
  options.display = compositor.socket();
  auto pb = WaylandPasteboard::open(options);
  EXPECT_TRUE(pb.ok()) << (pb.ok() ? "" : pb.error());
  return pb.ok() ? std::move(*pb) : nullptr;
}

// Waits for the counter to leave `before`, then for the compositor's events to settle.
std::uint64_t next_count(WaylandPasteboard& pb, std::uint64_t before) {
  // Once the counter has moved, the 30 ms pause lets the rest of the compositor's events for the
  // same selection arrive. The counter is then read again instead of returning the first changed
  // value, because those later events may have moved it further.
  EXPECT_TRUE(eventually([&] { return pb.change_count() != before; }));
  std::this_thread::sleep_for(30ms);
  return pb.change_count();
}

std::vector<unsigned char> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

class Pasteboard : public ::testing::TestWithParam<fake::Protocol> {};

// Each Pasteboard test runs once per data-control protocol. The name lambda gives the runs the
// suffixes "Ext" and "Wlr" instead of parameter indexes.
INSTANTIATE_TEST_SUITE_P(Protocols, Pasteboard, ::testing::Values(fake::Protocol::Ext, fake::Protocol::Wlr),
                         [](const auto& p) { return p.param == fake::Protocol::Ext ? "Ext" : "Wlr"; });

struct TextCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> offered;
  std::optional<std::string> text;  // none: no text to read
};

TEST_P(Pasteboard, ReadsTextOfAnotherOwnerPreferringUtf8Types) {
  const TextCase cases[] = {
      {"utf8 before latin1", {{"STRING", "caf\xE9"}, {"UTF8_STRING", "caf\xC3\xA9 utf8"}}, "caf\xC3\xA9 utf8"},
      {"charset type", {{"text/plain", "plain"}, {"text/plain;charset=utf-8", "charset"}}, "charset"},
      {"plain alone", {{"text/plain", "plain \xC3\xA9"}}, "plain \xC3\xA9"},
      {"latin1 alone", {{"STRING", "caf\xE9"}}, "caf\xC3\xA9"},
      {"invalid utf8 repaired", {{"UTF8_STRING", "a\xFF" "b"}}, "a\xEF\xBF\xBD" "b"},
      {"image only", {{"image/png", "\x89PNG"}}, std::nullopt},
  };
  fake::Compositor compositor(GetParam());
  auto pb = open(compositor);
  ASSERT_TRUE(pb);
  // All cases share one pasteboard, so `before` is taken per case. Waiting for the counter to
  // leave it means the read sees this case's offer and not the one before.
  for (const auto& c : cases) {
    const auto before = pb->change_count();
    compositor.set_selection(c.offered);
    next_count(*pb, before);
    auto text = pb->read_text();
    // may_offer_text must agree with whether read_text succeeds. An offer with image/png alone
    // gives neither text nor a text offer.
    EXPECT_EQ(pb->may_offer_text(), c.text.has_value()) << c.name;
    ASSERT_EQ(text.ok(), c.text.has_value()) << c.name;
    if (c.text) {
      EXPECT_EQ(*text, *c.text) << c.name;
    }
  }
}

TEST_P(Pasteboard, ReadsImagesFilesAndTheSecretHint) {
  fake::Compositor compositor(GetParam());
  auto pb = open(compositor);
  ASSERT_TRUE(pb);
  // Builds 1 MiB from i * 7 truncated to a byte. Because 7 is odd, every byte value occurs, so a
  // read that stops early or alters bytes fails the comparison.
  std::string png(1 << 20, '\0');
  for (std::size_t i = 0; i < png.size(); ++i) png[i] = static_cast<char>(i * 7);
  compositor.set_selection({{"image/png", png}, {"text/uri-list", "# c\r\nfile:///home/u/Pictures/a%20b.png\r\n"}});
  // Passing 1 assumes a newly opened pasteboard counts 1, as TheSelectionPresentAtStartIsNoChange
  // expects. The first selection from the compositor must move it from there.
  next_count(*pb, 1);
  EXPECT_TRUE(pb->may_offer("image/png"));
  EXPECT_FALSE(pb->may_offer("image/tiff"));
  EXPECT_EQ(pb->read_data("image/png"), bytes_of(png));
  EXPECT_EQ(pb->read_data("image/tiff"), std::nullopt);
  // The uri-list's comment line is skipped, and %20 comes back as a space in the local path.
  EXPECT_EQ(pb->read_file_paths(), std::vector<std::string>{"/home/u/Pictures/a b.png"});
  EXPECT_FALSE(pb->content_is_secret());

  // The value of the hint type decides: "secret" marks the content secret and "other" does not.
  // The text offered with it is the same in both cases.
  const std::pair<const char*, bool> hints[] = {{"secret", true}, {"other", false}};
  for (const auto& [value, secret] : hints) {
    const auto before = pb->change_count();
    compositor.set_selection({{"UTF8_STRING", "hunter2"}, {"x-kde-passwordManagerHint", value}});
    next_count(*pb, before);
    EXPECT_EQ(pb->content_is_secret(), secret) << value;
  }
}

TEST_P(Pasteboard, OwnWritesReachOtherClientsAndMoveTheCounterOnce) {
  fake::Compositor compositor(GetParam());
  auto a = open(compositor);
  auto b = open(compositor);
  ASSERT_TRUE(a && b);
  int changes_seen_by_a = 0;
  a->set_change_callback([&] { ++changes_seen_by_a; });

  const auto a0 = a->change_count();
  const auto b0 = b->change_count();
  ASSERT_TRUE(a->write_text("caf\xC3\xA9 from a").ok());
  // write_text moves a's own counter before any compositor event arrives. The compositor's echo of
  // a's source must then leave it at a1 and must not fire the change callback, while b sees a
  // change.
  const auto a1 = a->change_count();
  EXPECT_NE(a1, a0) << "the counter moves when the write returns";
  next_count(*b, b0);
  EXPECT_EQ(a->change_count(), a1) << "the compositor's echo of our own selection is no new copy";
  EXPECT_EQ(changes_seen_by_a, 0);
  EXPECT_EQ(a->read_text().value_or(""), "caf\xC3\xA9 from a");
  EXPECT_EQ(b->read_text().value_or(""), "caf\xC3\xA9 from a");
  const auto types = compositor.selection_types();
  // a's source offers the charset-qualified type first and also offers STRING.
  EXPECT_EQ(types.front(), "text/plain;charset=utf-8");
  EXPECT_NE(std::find(types.begin(), types.end(), "STRING"), types.end());

  // A large image is served without holding up the service thread.
  std::vector<unsigned char> png(3 << 20);
  // The i * 13 pattern makes a truncated or shifted read show up in the byte comparison. Both b
  // and the writer a must read the full 3 MiB back.
  for (std::size_t i = 0; i < png.size(); ++i) png[i] = static_cast<unsigned char>(i * 13);
  const auto b1 = b->change_count();
  ASSERT_TRUE(a->write_png(png).ok());
  next_count(*b, b1);
  EXPECT_FALSE(b->may_offer_text());
  EXPECT_EQ(b->read_data("image/png"), png);
  EXPECT_EQ(a->read_data("image/png"), png);

  // Another client's copy replaces ours: our source is given up, its text read through it.
  const auto a2 = a->change_count();
  ASSERT_TRUE(b->write_text("from b").ok());
  next_count(*a, a2);
  // b's copy is the first selection that is not a's own, so the callback has fired exactly once
  // here.
  EXPECT_EQ(changes_seen_by_a, 1);
  EXPECT_FALSE(a->may_offer("image/png"));
  EXPECT_EQ(a->read_text().value_or(""), "from b");
}

TEST_P(Pasteboard, AClearMovesTheCounterAndLeavesNothingToRead) {
  fake::Compositor compositor(GetParam());
  auto pb = open(compositor);
  ASSERT_TRUE(pb);
  compositor.set_selection({{"UTF8_STRING", "x"}});
  // c1 is the counter after the compositor's selection, so the clear is detected as a further move
  // from it.
  const auto c1 = next_count(*pb, 1);
  compositor.clear_selection();
  next_count(*pb, c1);
  EXPECT_FALSE(pb->read_text().ok());
  EXPECT_FALSE(pb->may_offer_text());
  EXPECT_EQ(pb->read_data("image/png"), std::nullopt);
}

TEST_P(Pasteboard, TheSelectionPresentAtStartIsNoChange) {
  fake::Compositor compositor(GetParam());
  compositor.set_selection({{"UTF8_STRING", "before start"}});
  auto pb = open(compositor);
  ASSERT_TRUE(pb);
  // The 50 ms pause lets the events for the selection present at start arrive. The counter must
  // still be 1 afterwards, yet that selection's text is readable.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(pb->change_count(), 1u);
  EXPECT_EQ(pb->read_text().value_or(""), "before start");
}

TEST(WaylandPasteboardLimits, ReadsEndOnSilentOwnersAndOversizedContent) {
  fake::Compositor compositor;
  WaylandPasteboard::Options options;
  // With small limits the silent owner is given up on well inside the 5 s bound checked below.
  // Also, 4096 bytes is exactly the size of the text allowed later and half the image that is
  // refused.
  options.answer_timeout = 200ms;
  options.transfer_timeout = 1000ms;
  options.max_transfer_bytes = 4096;
  auto pb = open(compositor, options);
  ASSERT_TRUE(pb);

  // With answer false the compositor keeps the pipe open and never writes, so only the
  // pasteboard's own timeout can end the read.
  compositor.set_selection({{"UTF8_STRING", "never sent"}}, /*answer=*/false);
  const auto c1 = next_count(*pb, 1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(pb->read_text().ok());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "a read that never ends holds up the watcher";

  compositor.set_selection({{"image/png", std::string(8192, 'x')}, {"UTF8_STRING", std::string(4096, 'y')}});
  next_count(*pb, c1);
  // The 8192-byte image is twice max_transfer_bytes, so its read yields nothing.
  EXPECT_EQ(pb->read_data("image/png"), std::nullopt);
  EXPECT_EQ(pb->read_text().value_or(""), std::string(4096, 'y')) << "the cap itself is allowed";
}

TEST(WaylandPasteboardOpen, FailsWithoutDataControl) {
  fake::Compositor compositor(fake::Protocol::None);
  WaylandPasteboard::Options options;
  options.display = compositor.socket();
  auto pb = WaylandPasteboard::open(options);
  ASSERT_FALSE(pb.ok());
  EXPECT_NE(pb.error().find("data-control"), std::string::npos);
}

TEST(WaylandPasteboardOpen, PrefersExtDataControl) {
  fake::Compositor ext(fake::Protocol::Ext);
  auto pb = open(ext);
  ASSERT_TRUE(pb);
  EXPECT_STREQ(pb->protocol_name(), "ext_data_control_manager_v1");
}

TEST(WaylandPasteboardLost, ReadsAndWritesFailOnceTheCompositorIsGone) {
  auto compositor = std::make_unique<fake::Compositor>();
  WaylandPasteboard::Options options;
  options.display = compositor->socket();
  auto pb = WaylandPasteboard::open(options);
  ASSERT_TRUE(pb.ok());
  // Destroying the compositor ends the connection. The test first waits for available() to turn
  // false, then both write and read must fail rather than block.
  compositor.reset();
  EXPECT_TRUE(eventually([&] { return !(*pb)->available(); }));
  EXPECT_FALSE((*pb)->write_text("x").ok());
  EXPECT_FALSE((*pb)->read_text().ok());
}

}  // namespace
