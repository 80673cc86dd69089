#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>

#include "capture_fixture.hpp"
#include "util/base64.hpp"
#include "clipboard/pasteboard_read.hpp"

namespace capture_test {
namespace {

using Content = platform::sim::SimPasteboard::Content;
using Names = std::vector<std::string>;

// A text-only change costs the four image-data reads of the clipboard service (12+20+28 ms)
// before the watcher decides.
constexpr auto kTextOnlyReadTime = 60ms;

Content with_png(std::optional<std::string> text, const Bytes& png) {
  Content c;
  c.text = std::move(text);
  c.data["image/png"] = png;
  return c;
}

std::uint64_t hash_of_png(const Bytes& png) {
  return clipboard::calculate_hash(clipboard::rgba_from_encoded(png).value().bytes);
}

class WatcherTest : public CaptureTest {
 protected:
  void SetUp() override {
    CaptureTest::SetUp();
    watcher.emplace(clipboard::WatcherDeps{pasteboard, db, sinks, clock, capture, [this] { return home; },
                                           [this](std::function<void()> job) { later.push_back(std::move(job)); }});
  }

  void start() { watcher->start(); }
  void poll(int times = 1) {
    for (int i = 0; i < times; ++i) watcher->poll_once();
  }
  std::uint32_t count() { return clipboard::read_change_count(pasteboard); }
  // Moves the clock so that a text-only change read now is decided at `at`.
  void decide_text_at(clipboard::SteadyTime at) { clock.advance(at - kTextOnlyReadTime - clock.steady_now()); }

  // Follow-up work the watcher handed on, run when a test says.
  std::vector<std::function<void()>> later;
  std::optional<clipboard::Watcher> watcher;
  const Bytes png_a = png_of(3, 2, 10);
  const Bytes png_b = png_of(2, 2, 77);
};

TEST_F(WatcherTest, WhatIsThereAtStartIsNotStoredButTheNextCopyIs) {
  pasteboard.copy_text("already there");
  start();
  EXPECT_EQ(capture.LAST_WATCHER_SEQ.get(), count());
  EXPECT_EQ(capture.LAST_WATCHER_TEXT.get(), "already there");
  poll(3);
  EXPECT_TRUE(clips().empty());

  pasteboard.copy_text("  let x = 1\n");
  poll();
  ASSERT_EQ(clips().size(), 1u);
  EXPECT_EQ(clips()[0], std::make_pair(std::string("  let x = 1\n"), std::string("code")));  // untrimmed
  EXPECT_EQ(sinks.names(), (Names{"clips-changed", "announce_copy"}));
  EXPECT_EQ(sinks.calls[1].arg, "code:  let x = 1\n");
  EXPECT_EQ(sinks.calls[1].row_id, 1);
  EXPECT_EQ(sinks.calls[0].watcher_text, "  let x = 1\n");  // memories are set before the event
  EXPECT_EQ(capture.LAST_WATCHER_SEQ.get(), count());
}

TEST_F(WatcherTest, SameTextAgainIsStoredOnlyAfterMoreThanOneSecond) {
  start();
  pasteboard.copy_text("again");
  poll();
  const auto first_save = capture.LAST_TEXT_SAVE_TIME.get().value();

  pasteboard.copy_text("again");
  decide_text_at(first_save + 1s);  // exactly 1 s counts as within
  poll();
  EXPECT_EQ(clips().size(), 1u);

  pasteboard.copy_text("again");
  decide_text_at(first_save + 1s + 1ns);
  poll();
  EXPECT_EQ(clips().size(), 2u);
}

TEST_F(WatcherTest, OwnTextIsPassedOverAndStartsTheRepeatWindow) {
  start();
  capture.PASTE_IN_PROGRESS = true;
  capture.LAST_COPIED_BY_APP.set("mine");
  ASSERT_TRUE(pasteboard.write_text("mine").ok());
  const int opens = pasteboard.opens();
  poll(2);
  EXPECT_EQ(pasteboard.opens(), opens);  // stands aside while the copy is in progress
  EXPECT_NE(capture.LAST_WATCHER_SEQ.get(), count());

  capture.PASTE_IN_PROGRESS = false;
  poll();
  EXPECT_TRUE(clips().empty());
  EXPECT_EQ(capture.LAST_COPIED_BY_APP.get(), "");
  const auto passed_over_at = capture.LAST_TEXT_SAVE_TIME.get().value();

  pasteboard.copy_text("mine");  // the user copies the same text within 1 s
  decide_text_at(passed_over_at + 1s);
  poll();
  EXPECT_TRUE(clips().empty());

  pasteboard.copy_text("mine");
  decide_text_at(passed_over_at + 1100ms);
  poll();
  EXPECT_EQ(clips().size(), 1u);
}

TEST_F(WatcherTest, QueuePasteIsPassedOverAsOwnText) {
  start();
  capture.QUEUE_PASTE_ACTIVE = true;
  capture.LAST_COPIED_BY_APP.set("queued");
  pasteboard.copy_text("queued");
  poll();
  capture.QUEUE_PASTE_ACTIVE = false;
  poll();
  EXPECT_TRUE(clips().empty());
  EXPECT_TRUE(sinks.calls.empty());
}

TEST_F(WatcherTest, OwnImageStaysPassedOverUntilAnotherImageIsStored) {
  start();
  capture.LAST_COPIED_IMAGE_HASH.set(hash_of_png(png_a));
  ASSERT_TRUE(pasteboard.write_png(png_a).ok());
  poll();
  pasteboard.copy(with_png(std::nullopt, png_a));  // copied again from elsewhere
  clock.advance(5s);
  poll();
  EXPECT_TRUE(clips().empty());

  pasteboard.copy(with_png(std::nullopt, png_b));
  poll();
  clock.advance(2s);
  pasteboard.copy(with_png(std::nullopt, png_a));
  poll();
  ASSERT_EQ(clips().size(), 2u);
  auto stored = clipboard::decode_image_data_url(clips()[1].first);
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(hash_of_png(*stored), hash_of_png(png_a));
  EXPECT_EQ(clips()[1].second, "image");
}

TEST_F(WatcherTest, ImageWithTextGivesOneImageClipAndQueuesTheText) {
  set_universal_paste(true);
  start();
  pasteboard.copy(with_png("caption", png_a));
  poll();
  ASSERT_EQ(clips().size(), 1u);
  EXPECT_EQ(clips()[0].second, "image");
  EXPECT_TRUE(clips()[0].first.starts_with("data:image/png;base64,"));
  EXPECT_EQ(sinks.names(),
            (Names{"announce_image", "clips-changed", "image_saved", "handle_new_copy", "queue-updated"}));
  EXPECT_EQ(sinks.calls[0].arg, "3x2");
  EXPECT_EQ(sinks.calls[2].arg, "thumb");  // the early thumbnail is filed under the new row
  EXPECT_EQ(sinks.calls[2].row_id, 1);
  EXPECT_EQ(sinks.calls[3].arg, "caption");
  EXPECT_EQ(capture.LAST_WATCHER_TEXT.get(), "caption");

  // The same image again within 1 s with another text: passed over, but the text is queued.
  sinks.calls.clear();
  pasteboard.copy(with_png("second caption", png_a));
  poll();
  EXPECT_EQ(clips().size(), 1u);
  EXPECT_EQ(sinks.names(), (Names{"handle_new_copy", "queue-updated"}));

  // Image names and data URLs never go to the queue.
  sinks.calls.clear();
  pasteboard.copy(with_png("photo.png", png_b));
  poll();
  EXPECT_EQ(sinks.names(), (Names{"announce_image", "clips-changed", "image_saved"}));
}

TEST_F(WatcherTest, UniversalPasteQueuesTextsOnlyWhenOn) {
  start();
  pasteboard.copy_text("off");
  poll();
  EXPECT_EQ(sinks.names(), (Names{"clips-changed", "announce_copy"}));

  set_universal_paste(true);
  for (const char* text : {"on", "data:text/plain;base64,aGk="}) {
    sinks.calls.clear();
    pasteboard.copy_text(text);
    clock.advance(2s);
    poll();
    const bool queued = std::string(text) == "on";
    EXPECT_EQ(sinks.names().size(), queued ? 4u : 2u) << text;
  }
  EXPECT_EQ(clips().size(), 3u);
}

TEST_F(WatcherTest, TextAfterAnImageLooksAgainForALateImage) {
  start();
  pasteboard.copy(with_png(std::nullopt, png_a));
  poll();
  ASSERT_EQ(clips().size(), 1u);

  // The image arrives between the first read and the re-check 30 ms later.
  pasteboard.copy_text("late");
  const int first_open = pasteboard.opens() + 1;
  pasteboard.on_open([&](int n) {
    if (n == first_open + 1) pasteboard.replace_content(with_png("late", png_b));
  });
  const auto before = clock.sleeps().size();
  poll();
  EXPECT_EQ(clips().size(), 1u);
  EXPECT_NE(capture.LAST_WATCHER_SEQ.get(), count());
  const auto sleeps = clock.sleeps();
  EXPECT_NE(std::find(sleeps.begin() + before, sleeps.end(), std::chrono::nanoseconds(30ms)), sleeps.end());
  poll();
  ASSERT_EQ(clips().size(), 2u);
  EXPECT_EQ(clips()[1].second, "image");

  // No late image: the text is stored after the re-check.
  pasteboard.on_open(nullptr);
  pasteboard.copy_text("plain");
  poll();
  ASSERT_EQ(clips().size(), 3u);
  EXPECT_EQ(clips()[2].first, "plain");
}

TEST_F(WatcherTest, ImageNameTextWaitsUpTo900MsForTheImage) {
  start();
  pasteboard.copy_text("Screenshot one.png");
  int polls = 0;
  while (clips().empty() && polls < 20) {
    poll();
    ++polls;
  }
  ASSERT_EQ(clips().size(), 1u);
  EXPECT_GT(polls, 1);
  EXPECT_EQ(clips()[0].second, "text");
  const auto waited = *capture.LAST_TEXT_SAVE_TIME.get() - *capture.IMAGE_NAME_WAIT_START.get();
  EXPECT_GE(waited, 900ms);
  EXPECT_LT(waited, 900ms + 100ms + kTextOnlyReadTime);

  // The ended wait stays recorded: the next image-name text is taken at once.
  pasteboard.copy_text("other.png");
  poll();
  EXPECT_EQ(clips().size(), 2u);
  // A plain text clears it; a later image-name text waits again.
  pasteboard.copy_text("plain");
  poll();
  pasteboard.copy_text("third.png");
  poll();
  EXPECT_EQ(clips().size(), 3u);
}

TEST_F(WatcherTest, NamedImageThatAppearsDuringTheWaitIsStoredInstead) {
  start();
  pasteboard.copy_text("later.png");
  poll(2);
  EXPECT_TRUE(clips().empty());
  fs::create_directories(fs::path(*home) / "Downloads");
  std::ofstream(fs::path(*home) / "Downloads" / "later.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png_a.data()), static_cast<std::streamsize>(png_a.size()));
  poll();
  ASSERT_EQ(clips().size(), 1u);
  EXPECT_EQ(clips()[0].second, "image");
}

TEST_F(WatcherTest, DeletedImageIsStoredAgainAtOnceByAFreshChange) {
  start();
  Content tiff;
  tiff.data["image/tiff"] = tiff_of(2, 2, 5);
  pasteboard.copy(tiff);
  poll();
  ASSERT_EQ(clips().size(), 1u);
  {
    auto lock = db.lock();
    ASSERT_TRUE(database::delete_clip(lock, 1).ok());
  }
  capture.remember_deleted_clipboard(pasteboard);
  EXPECT_EQ(capture.DELETED_AT_SEQ.get(), count());
  EXPECT_TRUE(capture.LAST_DELETED_HASH.get().has_value());
  poll(3);
  EXPECT_TRUE(clips().empty());  // the image still on the clipboard is not captured again

  pasteboard.copy(tiff);  // within 1 s of the last image clip
  poll();
  ASSERT_EQ(clips().size(), 1u);
  EXPECT_FALSE(capture.LAST_DELETED_HASH.get().has_value());

  pasteboard.copy(tiff);  // no deletion this time: within 1 s it is a repeat
  poll();
  EXPECT_EQ(clips().size(), 1u);
}

TEST_F(WatcherTest, ChangesWhilePausedAreNeverStored) {
  start();
  capture.CLIPBOARD_PAUSED = true;
  pasteboard.copy_text("secret plan");
  const int opens = pasteboard.opens();
  poll();
  EXPECT_EQ(capture.LAST_WATCHER_SEQ.get(), count());
  EXPECT_EQ(pasteboard.opens(), opens);
  pasteboard.copy_text("still paused");
  capture.PASTE_IN_PROGRESS = true;  // paused wins over standing aside
  poll();
  EXPECT_EQ(capture.LAST_WATCHER_SEQ.get(), count());
  capture.PASTE_IN_PROGRESS = false;

  capture.CLIPBOARD_PAUSED = false;
  clipboard::absorb_current_clipboard(capture, pasteboard, clock);
  poll(3);
  EXPECT_TRUE(clips().empty());
  pasteboard.copy_text("still paused");  // compared with what was there at resuming
  clock.advance(2s);
  poll();
  EXPECT_EQ(clips().size(), 1u);
}

// Resuming runs on the main thread: it records the change count only, and the watcher reads
// the content (a named file among it) on its own next pass.
TEST_F(WatcherTest, ResumingLeavesTheContentReadToTheWatcher) {
  start();
  capture.CLIPBOARD_PAUSED = true;
  pasteboard.copy_text("copied while paused");
  poll();
  capture.CLIPBOARD_PAUSED = false;
  pasteboard.copy_text("copied just before resuming");
  const int opens = pasteboard.opens();
  clipboard::request_absorb(capture, pasteboard);
  EXPECT_EQ(pasteboard.opens(), opens) << "no read on the resuming thread";
  EXPECT_EQ(capture.LAST_WATCHER_SEQ.get(), count());
  poll();
  EXPECT_EQ(capture.LAST_WATCHER_TEXT.get(), "copied just before resuming");
  poll(3);
  EXPECT_TRUE(clips().empty());

  // The clipboard moved on before the watcher's pass: that change is new, not absorbed.
  capture.CLIPBOARD_PAUSED = true;
  poll();
  capture.CLIPBOARD_PAUSED = false;
  clipboard::request_absorb(capture, pasteboard);
  pasteboard.copy_text("copied after resuming");
  clock.advance(2s);
  poll();
  ASSERT_EQ(clips().size(), 1u);
  EXPECT_EQ(clips()[0].first, "copied after resuming");
}

TEST_F(WatcherTest, UnreadableChangeIsGivenUpAfterFourReads) {
  start();
  pasteboard.copy(Content{});
  const std::uint32_t c = count();
  poll(2);
  EXPECT_NE(capture.LAST_WATCHER_SEQ.get(), c);
  capture.PASTE_IN_PROGRESS = true;  // a 100 ms wait starts the count again
  poll();
  capture.PASTE_IN_PROGRESS = false;
  poll(3);
  EXPECT_NE(capture.LAST_WATCHER_SEQ.get(), c);
  const auto before = clock.sleeps().size();
  poll();
  EXPECT_EQ(capture.LAST_WATCHER_SEQ.get(), c);
  EXPECT_EQ(clock.sleeps().back(), std::chrono::nanoseconds(100ms));
  EXPECT_EQ(clock.sleeps()[before - 1], std::chrono::nanoseconds(40ms));
  EXPECT_TRUE(sinks.calls.empty());
}

TEST_F(WatcherTest, SecretContentIsPassedOverUnread) {
  start();
  Content secret;
  secret.text = "hunter2";
  secret.secret = true;
  pasteboard.copy(secret);
  const int reads = pasteboard.text_reads();
  poll(4);
  EXPECT_EQ(capture.LAST_WATCHER_SEQ.get(), count());
  EXPECT_EQ(pasteboard.text_reads(), reads);
  EXPECT_NE(capture.LAST_WATCHER_TEXT.get(), "hunter2");
  EXPECT_TRUE(clips().empty());
  EXPECT_TRUE(sinks.calls.empty());
}

TEST_F(WatcherTest, ClipboardThatCannotBeOpenedIsTriedAgain) {
  start();
  pasteboard.copy_text("eventually");
  pasteboard.fail_opens(4);
  const auto before = clock.sleeps().size();
  poll();
  const auto sleeps = clock.sleeps();
  EXPECT_EQ(std::vector(sleeps.begin() + before, sleeps.end()),
            (std::vector<std::chrono::nanoseconds>{15ms, 25ms, 35ms, 80ms}));
  EXPECT_TRUE(clips().empty());
  poll();
  EXPECT_EQ(clips().size(), 1u);
}

// Lowers the file-size limit for the life of the object; a write past it fails (EFBIG)
// instead of raising SIGXFSZ.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit lowered = old_;
    lowered.rlim_cur = bytes;
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
  }
  ~FileSizeLimit() { lift(); }
  void lift() { ::setrlimit(RLIMIT_FSIZE, &old_); }

 private:
  rlimit old_{};
};

TEST_F(WatcherTest, ClipsThatCannotBeStoredWaitInOrderAndAreStoredOnceWritesWork) {
  start();
  const auto db_file = dir.path() / "data" / "quorvel.db";
  std::vector<database::StoreNotice> notices;
  db.status().on_change([&](const database::StoreNotice& n) { notices.push_back(n); });
  const std::string big(256 * 1024, 'x');
  std::optional<FileSizeLimit> limit;
  limit.emplace(static_cast<rlim_t>(fs::file_size(db_file)));
  testing::internal::CaptureStderr();
  // Three texts and an image while nothing can be written: each change is taken and waits.
  for (const std::string& text : {big, big + "2", big + "3"}) {
    pasteboard.copy_text(text);
    decide_text_at(clock.steady_now() + 2s);
    poll();
    EXPECT_EQ(capture.LAST_WATCHER_SEQ.get(), count()) << "the clipboard moves on";
  }
  pasteboard.copy(with_png(std::nullopt, png_a));
  poll();
  const std::string report = testing::internal::GetCapturedStderr();
  EXPECT_NE(report.find("[quorvel] clips wait in memory to be stored: "), std::string::npos) << report;
  // One line while the reason stays, and one for the file of the waiting clips, which the
  // full disk refuses as well.
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 2) << report;
  EXPECT_NE(report.find("[quorvel] the clips that wait could not be kept on disk: "), std::string::npos) << report;
  EXPECT_TRUE(clips().empty());
  EXPECT_EQ(sinks.names(), Names{"announce_image"}) << "nothing stored is announced";
  ASSERT_FALSE(notices.empty());
  EXPECT_EQ(notices.back().waiting, 4u);
  EXPECT_FALSE(notices.back().waiting_reason.empty());
  EXPECT_FALSE(notices.back().read_only);

  // Tried again about once a second while the disk stays full.
  for (int i = 0; i < 25; ++i) poll();
  EXPECT_TRUE(clips().empty());

  limit.reset();
  testing::internal::CaptureStderr();
  for (int i = 0; i < 15 && clips().size() < 4; ++i) poll();
  (void)testing::internal::GetCapturedStderr();
  ASSERT_EQ(clips().size(), 4u);
  EXPECT_EQ(clips()[0].first, big);
  EXPECT_EQ(clips()[1].first, big + "2");
  EXPECT_EQ(clips()[2].first, big + "3");
  EXPECT_EQ(clips()[3].second, "image");
  EXPECT_EQ(sinks.names(), (Names{"announce_image", "clips-changed"})) << "one event for the clips that waited";
  EXPECT_EQ(notices.back(), database::StoreNotice{}) << "the notice goes";

  // A copy now is stored at once, after them.
  pasteboard.copy_text("kept");
  poll();
  ASSERT_EQ(clips().size(), 5u);
  EXPECT_EQ(clips()[4].first, "kept");
}

TEST_F(WatcherTest, ClipsStillWaitingWhenTheProgramEndsAreStoredAtTheNextStartInOrder) {
  start();
  exec("PRAGMA query_only = 1");  // every write fails, as on a file that cannot be written
  testing::internal::CaptureStderr();
  for (const char* text : {"first waiting", "second waiting", "third waiting"}) {
    pasteboard.copy_text(text);
    decide_text_at(clock.steady_now() + 2s);
    poll();
  }
  (void)testing::internal::GetCapturedStderr();
  ASSERT_EQ(db.status().get().waiting, 3u);
  const auto file = dir.path() / "data" / clipboard::WAITING_FILE_NAME;
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  // The program ends with them still waiting; the next start stores them before what comes next.
  watcher.reset();
  db = open_store(dir.path(), clock);
  watcher.emplace(clipboard::WatcherDeps{pasteboard, db, sinks, clock, capture, [this] { return home; },
                                         [this](std::function<void()> job) { later.push_back(std::move(job)); }});
  start();
  pasteboard.copy_text("copied after the start");
  decide_text_at(clock.steady_now() + 2s);
  testing::internal::CaptureStderr();
  poll();
  (void)testing::internal::GetCapturedStderr();
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"first waiting", "text"}, {"second waiting", "text"}, {"third waiting", "text"}, {"copied after the start", "text"}};
  EXPECT_EQ(clips(), expected);
  EXPECT_FALSE(fs::exists(file)) << "nothing waits any more";
}

TEST_F(WatcherTest, WaitingClipsStayWithinTheirBoundOldestGoingFirst) {
  clipboard::WaitingClips waiting(10);
  waiting.push({"aaaa", "x"});  // 5 bytes each
  waiting.push({"bbbb", "x"});
  EXPECT_EQ(waiting.size(), 2u);
  waiting.push({"cccc", "x"});
  EXPECT_EQ(waiting.size(), 2u);
  EXPECT_EQ(waiting.dropped(), 1u);
  waiting.push({std::string(20, 'd'), "x"});  // over the bound alone: everything goes
  EXPECT_TRUE(waiting.empty());
  EXPECT_EQ(waiting.dropped(), 4u);
  EXPECT_EQ(waiting.bytes(), 0u);
}

TEST_F(WatcherTest, FailedInsertWaitsAndIsStoredBeforeTheNextChange) {
  start();
  exec("CREATE TEMP TRIGGER refuse BEFORE INSERT ON clips BEGIN SELECT RAISE(ABORT, 'refused'); END");
  testing::internal::CaptureStderr();
  pasteboard.copy_text("waits");
  poll();
  EXPECT_TRUE(sinks.calls.empty());
  pasteboard.copy(with_png(std::nullopt, png_a));
  poll();
  const std::string report = testing::internal::GetCapturedStderr();
  EXPECT_NE(report.find("refused"), std::string::npos) << report;
  EXPECT_EQ(sinks.names(), Names{"announce_image"});
  EXPECT_NE(capture.LAST_WATCHER_IMG_HASH.get(), 0u) << "the waiting image counts as handled";

  exec("DROP TRIGGER refuse");
  testing::internal::CaptureStderr();
  pasteboard.copy_text("kept");
  poll();
  (void)testing::internal::GetCapturedStderr();
  ASSERT_EQ(clips().size(), 3u) << "both changes are stored, in order, before the new one";
  EXPECT_EQ(clips()[0].first, "waits");
  EXPECT_EQ(clips()[1].second, "image");
  EXPECT_EQ(clips()[2].first, "kept");
}

TEST_F(WatcherTest, FailingImageInsertIsAnnouncedOnceAndNotReadAgain) {
  start();
  exec("CREATE TEMP TRIGGER refuse BEFORE INSERT ON clips BEGIN SELECT RAISE(ABORT, 'refused'); END");
  testing::internal::CaptureStderr();
  pasteboard.copy(with_png(std::nullopt, png_a));
  poll();
  const int opens = pasteboard.opens();
  for (int i = 0; i < 35; ++i) poll();
  EXPECT_EQ(pasteboard.opens(), opens) << "the change is read once";
  EXPECT_EQ(sinks.names(), Names{"announce_image"});
  exec("DROP TRIGGER refuse");
  for (int i = 0; i < 15; ++i) poll();
  (void)testing::internal::GetCapturedStderr();
  ASSERT_EQ(clips().size(), 1u);
  EXPECT_EQ(sinks.names(), (Names{"announce_image", "clips-changed"}));

  // Another change is announced as usual.
  pasteboard.copy(with_png(std::nullopt, png_b));
  poll();
  EXPECT_EQ(sinks.names(), (Names{"announce_image", "clips-changed", "announce_image", "clips-changed", "image_saved"}));
}

// A program that ended before re-encoding leaves fast-encoded images behind: the next start
// finds them by their first compressed block and gives them the small encoding; other images
// and texts stay as they are.
TEST_F(WatcherTest, FastEncodedImagesLeftByAnEarlierRunAreReencodedAtStart) {
  fixtures::PngImage spec;
  spec.width = 80, spec.height = 60, spec.color_type = PNG_COLOR_TYPE_RGB;
  for (std::uint32_t i = 0; i < spec.width * spec.height; ++i) {
    const auto v = static_cast<unsigned char>((i % 80) / 5 * 11 + (i / 80) / 7);
    spec.rows.insert(spec.rows.end(), {v, static_cast<unsigned char>(255 - v), 90});
  }
  auto image = clipboard::rgba_from_encoded(fixtures::png_file(spec)).value();
  image.png.clear();  // the encodings of these pixels, not the file they came in
  const std::string fast = clipboard::image_to_base64(image, util::PngEffort::fast).value();
  const std::string small = clipboard::image_to_base64(image).value();
  const std::string own_png = "data:image/png;base64," + util::base64::encode(png_a);
  EXPECT_TRUE(clipboard::is_fast_png_data_url(fast));
  EXPECT_FALSE(clipboard::is_fast_png_data_url(small));
  EXPECT_FALSE(clipboard::is_fast_png_data_url(own_png));
  EXPECT_FALSE(clipboard::is_fast_png_data_url(fast.substr(0, 40)));
  {
    auto lock = db.lock();
    ASSERT_TRUE(database::save_clip(lock, fast, "image").ok());
    ASSERT_TRUE(database::save_clip(lock, own_png, "image").ok());
    ASSERT_TRUE(database::save_clip(lock, fast, "text").ok()) << "a text that happens to hold one";
  }
  clipboard::reencode_quick_images(db, [](std::function<void()> job) { job(); });
  ASSERT_EQ(clips().size(), 3u);
  EXPECT_EQ(clips()[0].first, small);
  EXPECT_EQ(clips()[1].first, own_png);
  EXPECT_EQ(clips()[2].first, fast);
}

// An image whose own PNG is not in the stored form (here an opaque image offered as RGBA) is
// stored as offered and announced; the smaller RGB encoding of the same pixels then takes its
// place in the same row.
TEST_F(WatcherTest, QuicklyStoredImageIsReencodedInPlaceWithoutAnEvent) {
  fixtures::PngImage spec;
  spec.width = 120, spec.height = 90, spec.color_type = PNG_COLOR_TYPE_RGB;
  for (std::uint32_t i = 0; i < spec.width * spec.height; ++i) {
    const auto v = static_cast<unsigned char>((i % 120) / 7 * 9 + (i / 120) / 10);
    spec.rows.insert(spec.rows.end(), {v, static_cast<unsigned char>(v / 2), 200});
  }
  const Bytes rgb_png = fixtures::png_file(spec);
  auto image = clipboard::rgba_from_encoded(rgb_png).value();
  const Bytes opaque_rgba_png = fixtures::rgba_png(spec.width, spec.height, image.bytes);
  const std::string offered = "data:image/png;base64," + util::base64::encode(opaque_rgba_png);
  image.png.clear();
  const std::string small = clipboard::image_to_base64(image).value();
  ASSERT_LT(small.size(), offered.size());

  start();
  pasteboard.copy(with_png(std::nullopt, opaque_rgba_png));
  poll();
  ASSERT_EQ(clips().size(), 1u);
  EXPECT_EQ(clips()[0].first, offered);
  ASSERT_EQ(later.size(), 1u);
  const auto ids = clip_ids();
  const auto calls = sinks.names();
  later[0]();
  EXPECT_EQ(clips()[0].first, small);
  EXPECT_EQ(clips()[0].second, "image");
  EXPECT_EQ(clip_ids(), ids);
  EXPECT_EQ(sinks.names(), calls) << "no second event or announcement";
  auto png = clipboard::decode_image_data_url(clips()[0].first).value();
  EXPECT_EQ(clipboard::rgba_from_encoded(png).value().bytes, image.bytes);

  // An image that brings its own PNG in the stored form keeps it, with nothing to do
  // afterwards: RGBA with transparency, or RGB (the same pixels as above, a second later).
  const std::pair<const char*, const Bytes*> kept[] = {{"rgba", &png_a}, {"rgb", &rgb_png}};
  for (const auto& [name, kept_png] : kept) {
    SCOPED_TRACE(name);
    clock.advance(2s);
    pasteboard.copy(with_png(std::nullopt, *kept_png));
    poll();
    EXPECT_EQ(clips().back().first, "data:image/png;base64," + util::base64::encode(*kept_png));
    EXPECT_EQ(later.size(), 1u);
  }
  ASSERT_EQ(clips().size(), 3u);

  // A row deleted or changed before the re-encoding runs stays as it is then.
  for (const char* change : {"DELETE FROM clips WHERE id = (SELECT MAX(id) FROM clips)",
                             "UPDATE clips SET content = 'changed' WHERE id = (SELECT MAX(id) FROM clips)"}) {
    SCOPED_TRACE(change);
    clock.advance(2s);
    pasteboard.copy(with_png(std::nullopt, opaque_rgba_png));
    poll();
    ASSERT_EQ(later.size(), 2u);
    exec(change);
    const auto before = clips();
    later.back()();
    later.pop_back();
    EXPECT_EQ(clips(), before);
  }
}

TEST_F(WatcherTest, ChangeCountZeroIsNeverFreshNorRecorded) {
  start();
  pasteboard.copy_text("zero");
  pasteboard.set_change_count(0);
  poll();
  EXPECT_EQ(clips().size(), 1u);
  const int opens = pasteboard.opens();
  poll(3);
  EXPECT_EQ(pasteboard.opens(), opens + 3);  // a cycle on every poll
  EXPECT_EQ(clips().size(), 1u);             // the same text, never fresh
  EXPECT_NE(capture.LAST_WATCHER_SEQ.get(), 0u);
}

TEST_F(WatcherTest, ClearingAllClipsLetsTheSameTextBeStoredAgainAtOnce) {
  start();
  pasteboard.copy_text("twice");
  poll();
  capture.reset_recent_state();
  pasteboard.copy_text("twice");
  poll();
  EXPECT_EQ(clips().size(), 2u);
}

TEST_F(WatcherTest, HugeTextIsStoredWhole) {
  start();
  std::string big(50u << 20, 'a');
  big.back() = 'z';
  pasteboard.copy_text(big);
  poll();
  auto stored = clips();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].first.size(), big.size());
  EXPECT_EQ(stored[0].first.back(), 'z');
}

TEST(CaptureState, RememberDeletedKeepsTheOldMarkWithoutAnImage) {
  clipboard::CaptureState capture;
  platform::sim::SimPasteboard pb;
  pb.copy_text("no image");
  capture.LAST_DELETED_HASH.set(42);
  capture.remember_deleted_clipboard(pb);
  EXPECT_EQ(capture.DELETED_AT_SEQ.get(), clipboard::read_change_count(pb));
  EXPECT_EQ(capture.LAST_DELETED_HASH.get(), std::optional<std::uint64_t>(42));
  pb.set_change_count(0);
  capture.DELETED_AT_SEQ.set(7);
  capture.remember_deleted_clipboard(pb);
  EXPECT_EQ(capture.DELETED_AT_SEQ.get(), 7u);
  capture.mark_seq_seen(0);
  EXPECT_EQ(capture.LAST_WATCHER_SEQ.get(), 0u);
}

TEST(CaptureState, AbsorbGivesUpAfterFiveOpens) {
  clipboard::CaptureState capture;
  platform::sim::SimPasteboard pb;
  platform::sim::ManualClock clock;
  pb.copy_text("unreachable");
  pb.fail_opens(20);
  clipboard::absorb_current_clipboard(capture, pb, clock);
  EXPECT_EQ(capture.LAST_WATCHER_SEQ.get(), clipboard::read_change_count(pb));
  EXPECT_EQ(capture.LAST_WATCHER_TEXT.get(), "");
  EXPECT_EQ(pb.opens(), 5 * 4);
  const auto sleeps = clock.sleeps();
  ASSERT_FALSE(sleeps.empty());
  EXPECT_EQ(sleeps.back(), std::chrono::nanoseconds(80ms));
}

}  // namespace
}  // namespace capture_test
