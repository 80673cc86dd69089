// Reads of what other X clients put on the clipboard.
#include <atomic>
#include <functional>
#include <map>
#include <memory>

#include "pasteboard_fixture.hpp"

namespace x11test {
namespace {

using ReadTest = PasteboardTest;
using Mode = ScriptedOwner::Mode;

// The text has leading spaces, non-ASCII bytes and a trailing newline, all of which must come back
// unchanged; a text-only copy offers no PNG, no file paths and no secret hint.
TEST_F(ReadTest, TextCopiedWithXclipIsReadExactly) {
  const std::string text = "  h\xC3\xA9llo w\xC3\xB6rld \xE2\x9C\x93\n";
  auto owner = copy_with_xclip(bytes_of(text));
  auto got = pb_->read_text();
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(*got, text);
  EXPECT_FALSE(pb_->read_data("image/png"));
  EXPECT_TRUE(pb_->read_file_paths().empty());
  EXPECT_FALSE(pb_->content_is_secret());
}

// Copying identical content still moves the counter, and after a copy has been seen the counter is
// not 0.
TEST_F(ReadTest, CopyingTheSameAgainMovesTheCounter) {
  auto first = copy_with_xclip(bytes_of("same"));
  const auto after_first = pb_->change_count();
  EXPECT_NE(after_first, 0u);
  auto second = copy_with_xclip(bytes_of("same"));
  EXPECT_NE(pb_->change_count(), after_first);
  EXPECT_NE(pb_->change_count(), 0u);
  EXPECT_EQ(pb_->read_text().value_or(""), "same");
}

TEST_F(ReadTest, OtherClientsTakingTheClipboardAreReportedOwnWritesAreNot) {
  std::atomic<int> reports{0};
  std::atomic<std::uint64_t> count_at_report{0};
  // The callback reads the counter at report time, which must already show the change it reports.
  pb_->set_change_callback([&] {
    count_at_report = pb_->change_count();
    ++reports;
  });
  auto first = copy_with_xclip(bytes_of("one"));
  ASSERT_TRUE(wait_until([&] { return reports.load() == 1; })) << "no report of xclip's copy";
  EXPECT_EQ(count_at_report.load(), pb_->change_count()) << "the counter moves before the report";

  // A write_text by this pasteboard makes it the owner; xclip taking over afterwards is the second
  // report, and the write itself must not be one.
  ASSERT_TRUE(pb_->write_text("ours").ok());
  auto second = copy_with_xclip(bytes_of("two"));
  ASSERT_TRUE(wait_until([&] { return reports.load() >= 2; }));
  EXPECT_EQ(reports.load(), 2) << "our own write was reported";

  // An empty function removes the callback, so xclip's third copy must leave the count at 2.
  pb_->set_change_callback({});
  auto third = copy_with_xclip(bytes_of("three"));
  EXPECT_EQ(reports.load(), 2) << "reported after the callback was removed";
}

TEST_F(ReadTest, PngCopiedWithXclipIsReadByteForByte) {
  const Bytes png = make_png(64, 48, 1);
  auto owner = copy_with_xclip(png, "image/png");
  EXPECT_EQ(pb_->read_data("image/png"), png);
  EXPECT_FALSE(pb_->read_data("image/tiff"));
  EXPECT_FALSE(pb_->read_data("image/jpeg"));
  EXPECT_FALSE(pb_->read_text().ok());
}

// The size check keeps the PNG above 20,000,000 bytes, large enough for the INCR transfer the test
// name refers to; the read must still match byte for byte.
TEST_F(ReadTest, LargeImageArrivesThroughIncr) {
  const Bytes png = make_png(2600, 2000, 2, true);  // about 20 MB
  ASSERT_GT(png.size(), 20'000'000u);
  auto owner = copy_with_xclip(png, "image/png");
  EXPECT_EQ(pb_->read_data("image/png"), png);
}

TEST_F(ReadTest, TextTargetsArePreferredInOrder) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> offers;
    std::string expected;
  } cases[] = {
      {"UTF8_STRING first", {{"UTF8_STRING", "utf8"}, {"text/plain;charset=utf-8", "plain"}, {"STRING", "latin"}}, "utf8"},
      {"then text/plain", {{"text/plain;charset=utf-8", "plain"}, {"STRING", "latin"}}, "plain"},
      {"STRING is Latin-1", {{"STRING", "caf\xE9"}}, "caf\xC3\xA9"},
      {"invalid UTF-8 replaced", {{"UTF8_STRING", "a\xFF"}}, "a\xEF\xBF\xBD"},
  };
  // Serve-mode owners answer at once; the first offered of UTF8_STRING, then
  // text/plain;charset=utf-8, then STRING is read, with STRING converted from Latin-1 and invalid
  // UTF-8 replaced, as each expected value shows.
  for (const auto& c : cases) {
    ScriptedOwner owner(c.offers, Mode::Serve);
    ASSERT_TRUE(owner.owns()) << c.name;
    auto got = pb_->read_text();
    ASSERT_TRUE(got.ok()) << c.name << ": " << got.error();
    EXPECT_EQ(*got, c.expected) << c.name;
  }
}

TEST_F(ReadTest, ClipboardWhoseOwnerHasGoneOffersNothing) {
  // Each kind of owner leaves in its own way: xclip's connection closes, the scripted owner
  // destroys its window.
  struct Case {
    const char* name;
    // Type-erased so both kinds of owner can be released the same way with reset.
    std::function<std::shared_ptr<void>()> own;
  };
  const Case cases[] = {
      {"xclip", [&] { return std::shared_ptr<void>(copy_with_xclip(bytes_of("gone soon"))); }},
      {"scripted owner", [&] {
         const auto before = pb_->change_count();
         auto owner = std::make_shared<ScriptedOwner>(std::map<std::string, std::string>{{"UTF8_STRING", "gone soon"}},
                                                      Mode::Serve);
         EXPECT_TRUE(count_moves_from(before)) << "the scripted owner never took the clipboard";
         return std::shared_ptr<void>(owner);
       }},
  };
  for (const Case& c : cases) {
    auto owner = c.own();
    ASSERT_TRUE(pb_->may_offer_text()) << c.name;
    EXPECT_EQ(pb_->read_text().value_or(""), "gone soon") << c.name;
    const auto before = pb_->change_count();
    owner.reset();
    // The owner leaving is itself a change of the counter.
    ASSERT_TRUE(count_moves_from(before)) << c.name << ": the owner's leaving was not reported";
    // Nothing to retry for: a new owner would be a new change.
    EXPECT_FALSE(pb_->may_offer_text()) << c.name;
    EXPECT_FALSE(pb_->may_offer("image/png")) << c.name;
    EXPECT_FALSE(pb_->may_offer("image/tiff")) << c.name;
    auto got = pb_->read_text();
    ASSERT_FALSE(got.ok()) << c.name;
    // With no owner the text read fails with the same message as a clipboard that offers no text
    // target.
    EXPECT_EQ(got.error(), "no text on the clipboard") << c.name;
    EXPECT_FALSE(pb_->read_data("image/png")) << c.name;
    // The next owner is read as usual.
    auto next = copy_with_xclip(bytes_of("after " + std::string(c.name)));
    EXPECT_EQ(pb_->read_text().value_or(""), "after " + std::string(c.name)) << c.name;
  }
}

TEST_F(ReadTest, NoTextTargetIsNoText) {
  // Only an image target is offered, so the text read fails with that message rather than reading
  // the image.
  ScriptedOwner owner({{"image/png", "not really"}}, Mode::Serve);
  auto got = pb_->read_text();
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "no text on the clipboard");
}

TEST_F(ReadTest, UriListGivesFilePaths) {
  ScriptedOwner owner({{"text/uri-list", "file:///tmp/a%20b.png\r\nfile:///etc/hosts\r\n"}}, Mode::Serve);
  // Each CRLF-separated file URI becomes a path, with the scheme removed and %20 decoded to a
  // space.
  EXPECT_EQ(pb_->read_file_paths(), (std::vector<std::string>{"/tmp/a b.png", "/etc/hosts"}));
}

TEST_F(ReadTest, PasswordManagerHintMarksSecrets) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> offers;
    bool secret;
  } cases[] = {
      {"hint secret", {{"UTF8_STRING", "hunter2"}, {"x-kde-passwordManagerHint", "secret"}}, true},
      {"hint other value", {{"UTF8_STRING", "hunter2"}, {"x-kde-passwordManagerHint", "public"}}, false},
      {"no hint", {{"UTF8_STRING", "hunter2"}}, false},
  };
  for (const auto& c : cases) {
    ScriptedOwner owner(c.offers, Mode::Serve);
    // Only the hint value secret marks the content; another value or no hint does not.
    EXPECT_EQ(pb_->content_is_secret(), c.secret) << c.name;
  }
}

}  // namespace
}  // namespace x11test
