/*
 * Tests the notch's data commands against a live store. get_notch_timers purges expired clips and
 * lists the soonest to expire, each with its place among all clips, newest first.
 * get_notch_snapshot gives the four newest clips, the total and today's counts, and two switches.
 * get_notch_queue shows the head of the paste queue. notch_copy_clip writes a stored PNG straight
 * to the pasteboard and sends other content through copy_clip. DataTest's clip() sets creation and
 * expiry times directly, so order and expiry follow from the values each test picks.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/shortcuts/paste_queue.hpp"
#include "app/app_state.hpp"
#include "clipboard/image_data.hpp"
#include "notch/data_commands.hpp"
#include "notch_fixture.hpp"
#include "support/image_fixtures.hpp"
#include "util/base64.hpp"

namespace notchtest {
namespace {

using namespace std::chrono_literals;

class DataTest : public NotchTest {
 public:
  // A clip with a creation time and an optional timer (seconds from the clock's now).
  std::int64_t clip(const std::string& content, const std::string& created, std::optional<std::int64_t> expires_in = {},
                    const std::string& category = "text") {
    // The clip is added first, then its times are overwritten. A timer of 30 seconds with now at
    // 1000 stores 1030; no timer stores NULL through nullable.
    const auto id = add_clip(content, category);
    auto lock = db->lock();
    std::optional<std::int64_t> expires;
    if (expires_in) expires = now_seconds() + *expires_in;
    EXPECT_TRUE(database::run_statement(lock, "UPDATE clips SET created_at = ?1, expires_at = ?2 WHERE id = ?3",
                                        {std::string_view(created), database::nullable(expires), id}));
    return id;
  }
  // Writes the raw value, which lets tests store 0 or a negative expiry.
  void set_expiry(std::int64_t id, std::int64_t value) {
    exec("UPDATE clips SET expires_at = " + std::to_string(value) + " WHERE id = " + std::to_string(id));
  }
  // A failed call fails the test and gives a null Json, so the checks that follow fail instead of
  // stopping the run.
  Json timers() {
    auto r = notch::get_notch_timers(*app, *db);
    EXPECT_TRUE(r) << r.error();
    return r ? *r : Json();
  }
  Json snapshot() {
    auto r = notch::get_notch_snapshot(*db, app::capture_state(*app));
    EXPECT_TRUE(r) << r.error();
    return r ? *r : Json();
  }
};

// Clip i expires in 90 - 10i seconds. Clip 0, at 90 seconds, is the ninth soonest and is left out.
// Positions count newest first among all clips, so the untimed 11:00 clip is 1 and clip i is 2 +
// (8 - i). For example, k = 0 is clip 8, expiring at now + 10, at position 2.
TEST_F(DataTest, TimersListTheEightSoonestWithTheirPlaceAmongAllClips) {
  std::vector<std::int64_t> ids;
  // Expiring in 90, 80, ..., 10 seconds; created one second apart, oldest first.
  for (int i = 0; i < 9; ++i)
    ids.push_back(clip("clip " + std::to_string(i), "2023-11-14 10:00:0" + std::to_string(i), 90 - 10 * i));
  clip("no timer", "2023-11-14 11:00:00");

  auto list = timers();
  ASSERT_EQ(list.size(), 8u);
  for (int k = 0; k < 8; ++k) {
    const int i = 8 - k;  // soonest first: the newest clip expires first
    EXPECT_EQ(list[k]["id"], ids[i]);
    EXPECT_EQ(list[k]["expiresAt"], now_seconds() + 90 - 10 * i);
    EXPECT_EQ(list[k]["position"], 1 + 1 + (8 - i)) << "the clip without a timer is newest";
    EXPECT_EQ(list[k]["preview"], "clip " + std::to_string(i));
    EXPECT_EQ(list[k]["category"], "text");
  }
}

TEST_F(DataTest, ExpiredClipsArePurgedAndAnnouncedOnce) {
  const auto gone = clip("gone", "2023-11-14 10:00:00", 5);
  const auto never_zero = clip("zero", "2023-11-14 10:00:01");
  const auto never_negative = clip("negative", "2023-11-14 10:00:02");
  set_expiry(never_zero, 0);
  set_expiry(never_negative, -10);
  // Advancing exactly 5 s puts now at the expiry time of "gone", and that is enough for it to be
  // purged.
  clock.advance(5s);

  EXPECT_TRUE(timers().empty());
  // One purge sends one "clips-changed" event with an empty target.
  EXPECT_EQ(sent("clips-changed").size(), 1u);
  EXPECT_EQ(sent("clips-changed")[0].target, "");
  EXPECT_TRUE(timers().empty());
  EXPECT_EQ(sent("clips-changed").size(), 1u) << "nothing was purged the second time";

  auto lock = db->lock();
  EXPECT_FALSE(database::get_clip_content(lock, gone));
  EXPECT_TRUE(database::get_clip_content(lock, never_zero));
  // An expiry of 0 or below counts as no timer: such clips are neither listed nor purged.
  EXPECT_TRUE(database::get_clip_content(lock, never_negative));
}

TEST_F(DataTest, PreviewsAreCutThenTrimmedAndEmptyForImages) {
  // 5 spaces and 295 'x' make 300 characters. Cutting to 160 keeps the 5 spaces and 155 'x', and
  // trimming then leaves 155 'x'.
  const std::string spaced = "     " + std::string(295, 'x');
  const auto text = clip(spaced, "2023-11-14 10:00:00", 100);
  const auto image = clip("data:image/png;base64,AAAA", "2023-11-14 10:00:01", 50, "image");
  auto list = timers();
  ASSERT_EQ(list.size(), 2u);
  // Timers are sorted by expiry, so the image (50 s) comes before the text (100 s).
  EXPECT_EQ(list[0]["id"], image);
  EXPECT_EQ(list[0]["preview"], "");
  EXPECT_EQ(list[1]["id"], text);
  EXPECT_EQ(list[1]["preview"], std::string(155, 'x'));

  auto recents = snapshot()["recents"];
  ASSERT_EQ(recents.size(), 2u);
  EXPECT_EQ(recents[0]["preview"], "");
  EXPECT_EQ(recents[1]["preview"], std::string(155, 'x'));
}

// With equal creation times, the higher id counts as newer: it takes position 1 and leads the
// recents. The timers list still sorts by expiry.
TEST_F(DataTest, SameSecondClipsAreOrderedById) {
  const auto first = clip("a", "2023-11-14 10:00:00", 10);
  const auto second = clip("b", "2023-11-14 10:00:00", 20);
  auto list = timers();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], first);
  EXPECT_EQ(list[0]["position"], 2);
  EXPECT_EQ(list[1]["id"], second);
  EXPECT_EQ(list[1]["position"], 1);

  auto recents = snapshot()["recents"];
  EXPECT_EQ(recents[0]["id"], second);
  EXPECT_EQ(recents[1]["id"], first);
}

TEST_F(DataTest, SnapshotOfAnEmptyStore) {
  exec("UPDATE settings SET value = 'true' WHERE key = 'universal_paste'");
  app::capture_state(*app).CLIPBOARD_PAUSED.store(true);
  // With no clips, both counts are 0, while the two switches still follow the setting and the
  // paused flag.
  EXPECT_EQ(snapshot(), (Json{{"recents", Json::array()}, {"total", 0}, {"today", 0}, {"universalPaste", true}, {"paused", true}}));
}

TEST_F(DataTest, SnapshotHoldsTheFourNewestWithCountsAndSwitches) {
  // Six clips made on the 1st to the 6th of a month, at 10:00.
  for (int i = 0; i < 6; ++i) clip("c" + std::to_string(i), "2023-11-0" + std::to_string(i + 1) + " 10:00:00");
  exec("UPDATE clips SET pinned = 1 WHERE content = 'c4'");
  // Created now in the clip store's time: counted as today.
  add_clip("today");
  // SQLite's datetime(..., 'unixepoch') writes the clock's now in the same text form, so the
  // snapshot counts it as today.
  exec("UPDATE clips SET created_at = datetime(" + std::to_string(now_seconds()) + ", 'unixepoch') WHERE content = 'today'");

  auto s = snapshot();
  auto recents = s["recents"];
  ASSERT_EQ(recents.size(), 4u);
  const char* expected[] = {"today", "c5", "c4", "c3"};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(recents[k]["preview"], expected[k]);
    EXPECT_EQ(recents[k]["position"], k + 1);
    // Only c4 was pinned, and it is third newest (k == 2).
    EXPECT_EQ(recents[k]["pinned"], k == 2);
  }
  EXPECT_EQ(s["total"], 7);
  EXPECT_EQ(s["today"], 1);
  EXPECT_EQ(s["paused"], false);
}

TEST_F(DataTest, UniversalPasteIsOnOnlyForExactTrue) {
  struct Case {
    std::optional<std::string> stored;
    bool on;
  };
  // Only the exact lowercase "true" turns the switch on; other casings and a missing row leave it
  // off.
  const Case cases[] = {{"true", true}, {"TRUE", false}, {"True", false}, {"false", false}, {std::nullopt, false}};
  for (const auto& c : cases) {
    exec("DELETE FROM settings WHERE key = 'universal_paste'");
    if (c.stored) exec("INSERT INTO settings (key, value) VALUES ('universal_paste', '" + *c.stored + "')");
    EXPECT_EQ(snapshot()["universalPaste"], c.on) << c.stored.value_or("missing");
  }
}

TEST_F(DataTest, FailedStatementsAnswerTheDatabaseError) {
  // Without the table, both commands fail and pass SQLite's own message through.
  exec("DROP TABLE clips");
  auto t = notch::get_notch_timers(*app, *db);
  ASSERT_FALSE(t);
  EXPECT_NE(t.error().find("no such table: clips"), std::string::npos) << t.error();
  auto s = notch::get_notch_snapshot(*db, app::capture_state(*app));
  ASSERT_FALSE(s);
  EXPECT_NE(s.error().find("no such table: clips"), std::string::npos) << s.error();
}

TEST_F(DataTest, QueueHeadShowsEightTrimmedCutTexts) {
  EXPECT_EQ(notch::get_notch_queue(*app), (Json{{"items", Json::array()}, {"len", 0}}));
  // The 60 'q' are trimmed, then cut to 48. Of the 20 queued texts, the head shows only the first
  // 8, while len counts all 20.
  app::handle_new_copy(*app, "  \n" + std::string(60, 'q') + "  ");
  for (int i = 1; i < 20; ++i) app::handle_new_copy(*app, " item " + std::to_string(i) + "\n");
  auto q = notch::get_notch_queue(*app);
  EXPECT_EQ(q["len"], 20);
  ASSERT_EQ(q["items"].size(), 8u);
  EXPECT_EQ(q["items"][0], std::string(48, 'q'));
  for (int i = 1; i < 8; ++i) EXPECT_EQ(q["items"][i], "item " + std::to_string(i));
}

class CopyTest : public DataTest {};

TEST_F(CopyTest, StoredPngIsWrittenDirectlyAndMarkedAsSeen) {
  auto png = fixtures::rgba_png(2, 1, {1, 2, 3, 255, 4, 5, 6, 255});
  const std::string url = "data:image/png;base64," + util::base64::encode(png);
  const auto id = add_clip(url, "image");
  // This change count needs more than 32 bits, and only its low 32 bits (7) are kept as the
  // watcher's sequence.
  pasteboard.set_change_count(0x1'0000'0007);

  ASSERT_TRUE(notch::notch_copy_clip(*app, *db, id));
  auto writes = pasteboard.writes();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].png, png) << "the stored bytes, not a re-encoding";
  EXPECT_EQ(app::capture_state(*app).LAST_WATCHER_SEQ.get(), pasteboard.change_count() & 0xFFFFFFFFu);
  EXPECT_TRUE(app::capture_state(*app).PASTE_IN_PROGRESS.load());
  EXPECT_EQ(app::capture_state(*app).LAST_COPIED_BY_APP.get(), "") << "copy_clip's own-copy marks are not set";
  // The paste flag stays set through 119 ms and is cleared once 120 ms have passed.
  clock.advance(119ms);
  app->drain();
  EXPECT_TRUE(app::capture_state(*app).PASTE_IN_PROGRESS.load());
  clock.advance(1ms);
  app->drain();
  EXPECT_FALSE(app::capture_state(*app).PASTE_IN_PROGRESS.load());
}

TEST_F(CopyTest, OtherContentGoesThroughCopyClip) {
  const auto text = add_clip("plain words");
  ASSERT_TRUE(notch::notch_copy_clip(*app, *db, text));
  ASSERT_EQ(pasteboard.writes().size(), 1u);
  EXPECT_EQ(pasteboard.writes()[0].text, "plain words");

  auto jpeg = fixtures::jpeg_file(4, 4, 3, std::vector<unsigned char>(4 * 4 * 3, 128));
  const std::string url = "data:image/jpeg;base64," + util::base64::encode(jpeg);
  const auto image = add_clip(url, "image");
  ASSERT_TRUE(notch::notch_copy_clip(*app, *db, image));
  ASSERT_EQ(pasteboard.writes().size(), 2u);
  // The JPEG goes through copy_clip, which writes it as PNG rather than the JPEG bytes.
  EXPECT_NE(pasteboard.writes()[1].png, jpeg);
  EXPECT_EQ(app::capture_state(*app).LAST_COPIED_BY_APP.get(), url) << "copy_clip marked its own copy";
}

TEST_F(CopyTest, MissingIdAndFailedWrites) {
  auto missing = notch::notch_copy_clip(*app, *db, 4242);
  ASSERT_FALSE(missing);
  // An unknown id gives the database's "no rows" message.
  EXPECT_EQ(missing.error(), "Query returned no rows");

  auto png = fixtures::rgba_png(1, 1, {9, 9, 9, 255});
  const auto id = add_clip("data:image/png;base64," + util::base64::encode(png), "image");
  pasteboard.fail_writes(true);
  auto r = notch::notch_copy_clip(*app, *db, id);
  app->run_until_idle();
  ASSERT_FALSE(r) << "the direct write failed, then copy_clip failed";
  // When both writes fail, the watcher sequence is not recorded, and the paste flag ends up clear.
  EXPECT_EQ(app::capture_state(*app).LAST_WATCHER_SEQ.get(), 0u);
  clock.advance(200ms);
  app->drain();
  EXPECT_FALSE(app::capture_state(*app).PASTE_IN_PROGRESS.load());
}

}  // namespace
}  // namespace notchtest
