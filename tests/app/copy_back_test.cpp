/*
 * Tests the copy_clip and copy_clip_by_id commands, which write a clip back to the simulated
 * pasteboard. Before writing they set marks in CaptureState (LAST_COPIED_BY_APP,
 * LAST_COPIED_IMAGE_HASH and the PASTE_IN_PROGRESS flag) so the watcher does not store the app's
 * own copy as a new clip. The fixture starts the core, lets the watcher take one pass, and then
 * clears events. settle advances the manual clock past the flag's hold and lets the watcher look
 * again. The tests cover text versus image data URLs, failures that leave the marks in place, and
 * the timing of retries.
 */
#include "app/copy_back.hpp"
#include "core_fixture.hpp"
#include "support/image_fixtures.hpp"
#include "util/base64.hpp"

namespace coretest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct CopyBackTest : CoreTest {
  void SetUp() override {
    CoreTest::SetUp();
    ASSERT_EQ(start(), 0) << errors.str();
    // The first watcher pass runs before the events are cleared, so each test sees only the events
    // of its own steps.
    watch_once();
    app().clear_events();
  }
  // A 2 x 2 RGBA picture with alphas 255, 128, 0 and 255. The exact-bytes check below also holds
  // the colour of the partly and fully transparent pixels.
  std::vector<unsigned char> pixels = std::vector<unsigned char>{255, 0, 0, 255, 0, 255, 0, 128,
                                                                 0, 0, 255, 0, 9, 9, 9, 255};
  std::string image_url() { return "data:image/png;base64," + util::base64::encode(fixtures::rgba_png(2, 2, pixels)); }
  // Waits the watcher would make after our own write, then lets it look again.
  void settle() {
    // 130 ms passes the 120 ms flag hold, and drain runs the task that lowers the flag; two
    // seconds later the watcher takes two passes.
    clock.advance(std::chrono::milliseconds(130));
    app().drain();
    clock.advance(std::chrono::seconds(2));
    watch_once();
    watch_once();
  }
};

TEST_F(CopyBackTest, TextCopyIsWrittenMarkedAndNotCapturedAgain) {
  // A stale image hash is set first to show that a text copy clears it.
  capture().LAST_COPIED_IMAGE_HASH.set(99u);
  ASSERT_TRUE(call("copy_clip", {{"content", "  hello  "}}).ok());
  EXPECT_EQ(pasteboard.content().text, std::optional<std::string>("  hello  "));
  EXPECT_EQ(capture().LAST_COPIED_BY_APP.get(), "  hello  ");
  EXPECT_EQ(capture().LAST_COPIED_IMAGE_HASH.get(), std::nullopt);
  EXPECT_TRUE(capture().PASTE_IN_PROGRESS.load());
  // At 119 ms the flag is still up; the hold ends at 120 ms.
  clock.advance(std::chrono::milliseconds(119));
  app().drain();
  EXPECT_TRUE(capture().PASTE_IN_PROGRESS.load());
  capture().LAST_COPIED_BY_APP.set("");  // without the mark only the flag keeps the watcher off
  watch_once();
  EXPECT_TRUE(clips().empty()) << "the watcher stands aside while the flag is up";
  capture().LAST_COPIED_BY_APP.set("  hello  ");
  EXPECT_FALSE(capture().PASTE_IN_PROGRESS.load()) << "120 ms have passed";
  settle();
  EXPECT_TRUE(clips().empty()) << "own copy stored again";
  EXPECT_THAT(events(), IsEmpty());
}

TEST_F(CopyBackTest, ImageCopyWritesTheSamePixelsAndMarksTheirFingerprint) {
  auto url = image_url();
  // White space before data:image/ still makes it an image. LAST_COPIED_BY_APP keeps the content
  // as given, untrimmed.
  ASSERT_TRUE(call("copy_clip", {{"content", "\n " + url}}).ok()) << "white space before data:image/";
  auto written = pasteboard.content().data.at("image/png");
  auto decoded = clipboard::rgba_from_encoded(written);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->width, 2u);
  EXPECT_EQ(decoded->height, 2u);
  EXPECT_EQ(decoded->bytes, pixels);
  // The image mark is calculate_hash of the raw RGBA bytes, not of the PNG.
  EXPECT_EQ(capture().LAST_COPIED_IMAGE_HASH.get(), std::optional(clipboard::calculate_hash(pixels)));
  EXPECT_EQ(capture().LAST_COPIED_BY_APP.get(), "\n " + url);
  settle();
  EXPECT_TRUE(clips().empty()) << "own image stored again";
}

TEST_F(CopyBackTest, UndecodableImageLeavesMarksAndClipboardAsTheyWere) {
  pasteboard.copy_text("before");
  auto count = pasteboard.change_count();
  capture().LAST_COPIED_BY_APP.set("earlier");
  auto r = call("copy_clip", {{"content", "data:image/png;base64,AAAA"}});
  ASSERT_FALSE(r.ok());
  // The first content fails when the image is loaded. The second fails at the data URL step and
  // passes that step's error text on unchanged.
  EXPECT_EQ(r.error().rfind("Failed to load image from memory: ", 0), 0u) << r.error();
  auto bad = call("copy_clip", {{"content", "data:image/png;base64,%%%"}});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), clipboard::decode_image_data_url("data:image/png;base64,%%%").error());
  EXPECT_EQ(capture().LAST_COPIED_BY_APP.get(), "earlier");
  EXPECT_EQ(pasteboard.change_count(), count);
  // The flag is raised even though nothing was written, and it falls after PASTE_FLAG_HOLD.
  EXPECT_TRUE(capture().PASTE_IN_PROGRESS.load());
  clock.advance(app::PASTE_FLAG_HOLD);
  app().drain();
  EXPECT_FALSE(capture().PASTE_IN_PROGRESS.load()) << "the flag falls after a failed copy too";
}

// Only a data:image/ URL is treated as a picture; any other data URL is written as plain text.
TEST_F(CopyBackTest, NonImageDataUrlIsCopiedAsText) {
  const std::string text = "data:text/plain;base64,aGVsbG8=";
  ASSERT_TRUE(call("copy_clip", {{"content", text}}).ok());
  EXPECT_EQ(pasteboard.content().text, std::optional(text));
  EXPECT_EQ(capture().LAST_COPIED_BY_APP.get(), text);
}

TEST_F(CopyBackTest, WhiteSpaceOnlyTextIsWrittenUnchanged) {
  ASSERT_TRUE(call("copy_clip", {{"content", " \t\n"}}).ok());
  EXPECT_EQ(pasteboard.content().text, std::optional<std::string>(" \t\n"));
}

TEST_F(CopyBackTest, FiveFailedWritesWaitThreeHundredMillisecondsAndNameTheLastFailure) {
  pasteboard.fail_writes(true);
  // The clock's earlier sleeps are counted first, so only the waits of this call are compared.
  auto before = clock.sleeps().size();
  auto r = call("copy_clip", {{"content", "x"}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("Failed to set text clipboard data: ", 0), 0u) << r.error();
  auto sleeps = clock.sleeps();
  std::vector<std::chrono::nanoseconds> waits(sleeps.begin() + static_cast<long>(before), sleeps.end());
  using ms = std::chrono::milliseconds;
  // Five failed attempts with waits of 20, 40, 60, 80 and 100 ms, 300 ms in all. The error prefix
  // names text or image after the last failure.
  EXPECT_THAT(waits, ElementsAre(ms(20), ms(40), ms(60), ms(80), ms(100)));
  EXPECT_EQ(capture().LAST_COPIED_BY_APP.get(), "x") << "marks are set before the first attempt";
  auto image = call("copy_clip", {{"content", image_url()}});
  ASSERT_FALSE(image.ok());
  EXPECT_EQ(image.error().rfind("Failed to set image clipboard data: ", 0), 0u) << image.error();
}

TEST_F(CopyBackTest, WriteThatSucceedsOnARetryIsNoFailure) {
  // The first two opens fail and the third attempt succeeds, so the call reports success.
  pasteboard.fail_opens(2);
  ASSERT_TRUE(call("copy_clip", {{"content", "third time"}}).ok());
  EXPECT_EQ(pasteboard.content().text, std::optional<std::string>("third time"));
}

// The flag falls 120 ms after the first copy, at 120 ms, even though a hold counted from the
// second copy at 50 ms would last until 170 ms.
TEST_F(CopyBackTest, TwoCopiesCloseTogetherLowerTheFlagAfterTheFirst) {
  ASSERT_TRUE(call("copy_clip", {{"content", "one"}}).ok());
  clock.advance(std::chrono::milliseconds(50));
  app().drain();
  ASSERT_TRUE(call("copy_clip", {{"content", "two"}}).ok());
  clock.advance(std::chrono::milliseconds(70));
  app().drain();
  EXPECT_FALSE(capture().PASTE_IN_PROGRESS.load());
}

TEST_F(CopyBackTest, CopyByIdCopiesTheStoredImageAndUnknownIdsChangeNothing) {
  auto id = insert_clip(image_url(), "image");
  ASSERT_TRUE(call("copy_clip_by_id", {{"id", id}}).ok());
  EXPECT_TRUE(pasteboard.content().data.count("image/png"));
  clock.advance(app::PASTE_FLAG_HOLD);
  app().drain();
  ASSERT_FALSE(capture().PASTE_IN_PROGRESS.load());
  auto writes = pasteboard.writes().size();
  // An unknown id fails at the database with its own text. Unlike undecodable content, it raises
  // no flag and makes no pasteboard write.
  auto r = call("copy_clip_by_id", {{"id", id + 100}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Query returned no rows");
  EXPECT_FALSE(capture().PASTE_IN_PROGRESS.load());
  EXPECT_EQ(pasteboard.writes().size(), writes);
}

}  // namespace
}  // namespace coretest
