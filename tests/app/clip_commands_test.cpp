/*
 * Drives the clip commands end to end through the CoreTest fixture. call() runs a command by name
 * with JSON args, optionally from a given window label. events() lists the event names windows
 * received, clips() reads the stored rows, and a simulated pasteboard and clock with watch_once()
 * stand in for clipboard capture. The tests check each command's answer and stored effect, and the
 * clips-changed event sent to every window. They also check that argument and store errors change
 * nothing and send nothing, and that pausing, clearing and deleting steer later capture through
 * the capture state.
 */
#include <limits>

#include "app/clip_commands.hpp"
#include "core_fixture.hpp"
#include "support/image_fixtures.hpp"
#include "sqlite3.h"

namespace coretest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Starts the core and drops the events sent during start-up, so each test's event checks see only
// its own calls.
struct ClipCommandsTest : CoreTest {
  void SetUp() override {
    CoreTest::SetUp();
    ASSERT_EQ(start(), 0) << errors.str();
    app().clear_events();
  }
  // Scans all rows for the id; an absent id records a failure and returns a default row so the
  // test goes on.
  database::ClipRow row(std::int64_t id) {
    for (const auto& r : clips())
      if (r.id == id) return r;
    ADD_FAILURE() << "no clip " << id;
    return {};
  }
  // Makes every later write of the store fail.
  void make_store_read_only() {
    auto lock = db().lock();
    ASSERT_EQ(sqlite3_exec(lock.handle(), "PRAGMA query_only=ON", nullptr, nullptr, nullptr), SQLITE_OK);
  }
};

TEST_F(ClipCommandsTest, ListsReadsAndCounts) {
  auto a = insert_clip("alpha");
  insert_clip("#ff0000", "color");
  // One text clip and one color clip; the category filter returns only the color row, whose first
  // field is its content.
  auto clips_answer = call("get_clips");
  ASSERT_TRUE(clips_answer.ok()) << clips_answer.error();
  ASSERT_EQ(clips_answer->size(), 2u);
  auto colors = call("get_clips_by_category", {{"category", "color"}});
  ASSERT_TRUE(colors.ok());
  ASSERT_EQ(colors->size(), 1u);
  EXPECT_EQ((*colors)[0][0], "#ff0000");
  EXPECT_EQ(*call("get_clip_content", {{"id", a}}), Json("alpha"));
  auto missing = call("get_clip_content", {{"id", 999}});
  ASSERT_FALSE(missing.ok());
  // An unknown id fails with the store's no-rows text.
  EXPECT_EQ(missing.error(), "Query returned no rows");
  // Both stats are 2 for two fresh clips; on an empty store both are 0.
  EXPECT_EQ(*call("get_clip_stats"), Json::array({2, 2}));
  EXPECT_THAT(events(), IsEmpty()) << "reads send no event";
}

TEST_F(ClipCommandsTest, StatsOfAnEmptyStoreAreZero) { EXPECT_EQ(*call("get_clip_stats"), Json::array({0, 0})); }

// Each change command sends one clips-changed to every listed window, so two pin toggles and one
// save toggle give three events per window.
TEST_F(ClipCommandsTest, TogglingTwiceRestoresAndSendsTwoEventsToEveryWindow) {
  auto id = insert_clip("pin me");
  ASSERT_TRUE(call("toggle_pin", {{"id", id}}).ok());
  EXPECT_EQ(row(id).pinned, 1);
  ASSERT_TRUE(call("toggle_pin", {{"id", id}}).ok());
  EXPECT_EQ(row(id).pinned, 0);
  ASSERT_TRUE(call("toggle_save", {{"id", id}}).ok());
  EXPECT_EQ(row(id).saved, 1);
  for (const char* label : {"main", "popup", "settings", "control"})
    EXPECT_THAT(events(label), ElementsAre("clips-changed", "clips-changed", "clips-changed")) << label;
}

// An id with no row is not an error: the answer is null and the event still goes out.
TEST_F(ClipCommandsTest, ChangeOfAnUnknownIdStillAnswersNullAndSendsTheEvent) {
  auto r = call("toggle_pin", {{"id", 4242}});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, Json(nullptr));
  EXPECT_THAT(events(), ElementsAre("clips-changed"));
}

TEST_F(ClipCommandsTest, ArgumentErrorChangesNothingAndSendsNothing) {
  auto id = insert_clip("keep");
  // An id given as a string fails type checking before anything is written.
  auto r = call("toggle_pin", {{"id", std::to_string(id)}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("invalid args `id` for command `toggle_pin`: invalid type:", 0), 0u) << r.error();
  auto d = call("delete_clip", Json::object());
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.error(), "invalid args `id` for command `delete_clip`: command delete_clip missing required key id");
  EXPECT_EQ(row(id).pinned, 0);
  EXPECT_EQ(clips().size(), 1u);
  EXPECT_THAT(events(), IsEmpty());
}

// The category is written as given, the empty string included; the check reads the column directly
// with SQL. Each successful update sends one event, three in all.
TEST_F(ClipCommandsTest, CategoryIsStoredUncheckedEvenEmpty) {
  auto id = insert_clip("x");
  for (const char* category : {"", "custom-1700000000000", "image"}) {
    ASSERT_TRUE(call("update_clip_category", {{"id", id}, {"category", category}}).ok());
    auto lock = db().lock();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(lock.handle(), "SELECT category FROM clips WHERE id = ?", -1, &st, nullptr);
    sqlite3_bind_int64(st, 1, id);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))), category);
    sqlite3_finalize(st);
  }
  EXPECT_EQ(events().size(), 3u);
}

struct TimerCase {
  Json duration;  // the "durationSecs" value; a discarded value means the key is absent
  // Seconds after the simulated wall clock at which the clip should expire, or none when the timer
  // should be cleared.
  std::optional<std::int64_t> expected_offset;
};

class TimerTest : public ClipCommandsTest, public ::testing::WithParamInterface<TimerCase> {};

TEST_P(TimerTest, SetsOrClearsTheExpiry) {
  auto id = insert_clip("timed");
  {
    auto lock = db().lock();
    // A timer five seconds out is set first, so clearing shows up as expires_at going back to
    // none.
    ASSERT_TRUE(database::set_clip_timer(lock, id, clock.wall_seconds() + 5).ok());
  }
  Json args = {{"id", id}};
  if (!GetParam().duration.is_discarded()) args["durationSecs"] = GetParam().duration;
  ASSERT_TRUE(call("set_clip_timer", args).ok());
  auto expected = GetParam().expected_offset;
  EXPECT_EQ(row(id).expires_at, expected ? std::optional(clock.wall_seconds() + *expected) : std::nullopt);
  EXPECT_THAT(events(), ElementsAre("clips-changed"));
}

// 60 and 1 set an expiry that far ahead; 0, a negative value, null and an absent key all clear it.
INSTANTIATE_TEST_SUITE_P(Table, TimerTest,
                         ::testing::Values(TimerCase{60, 60}, TimerCase{1, 1}, TimerCase{0, std::nullopt},
                                           TimerCase{-5, std::nullopt}, TimerCase{nullptr, std::nullopt},
                                           TimerCase{Json(Json::value_t::discarded), std::nullopt}));

// A duration given as text is a type error: nothing is written and no event is sent.
TEST_F(ClipCommandsTest, TimerGivenAsTextFails) {
  auto id = insert_clip("timed");
  auto r = call("set_clip_timer", {{"id", id}, {"durationSecs", "60"}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("invalid args `durationSecs` for command `set_clip_timer`: invalid type:", 0), 0u);
  EXPECT_THAT(events(), IsEmpty());
}

// timer_expiry(now, duration): 1000 + (max - 999) would be max + 1, so the result stops at max. A
// now of -50 counts as 0, giving 0 + 10 = 10. A duration of 0 gives no expiry.
TEST(TimerExpiryTest, SaturatesAndTreatsTimeBeforeTheEpochAsZero) {
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(app::timer_expiry(1000, max), max);
  EXPECT_EQ(app::timer_expiry(1000, max - 999), max);
  EXPECT_EQ(app::timer_expiry(-50, 10), 10);
  EXPECT_EQ(app::timer_expiry(1000, 0), std::nullopt);
}

// Each changing command against a store that refuses writes: its error text, no event.
struct StoreFailureCase {
  const char* command;
  Json args;
  // Text the command puts before the store's own message; the toggles and the timer pass that
  // message on bare.
  const char* prefix;
};

class StoreFailureTest : public ClipCommandsTest, public ::testing::WithParamInterface<StoreFailureCase> {};

TEST_P(StoreFailureTest, AnswersTheStoreErrorAndSendsNothing) {
  // A clip exists before writes are refused.
  insert_clip("a");
  make_store_read_only();
  auto r = call(GetParam().command, GetParam().args);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), std::string(GetParam().prefix) + "attempt to write a readonly database");
  EXPECT_THAT(events(), IsEmpty());
}

// Each case is named after its command.
INSTANTIATE_TEST_SUITE_P(
    Table, StoreFailureTest,
    ::testing::Values(StoreFailureCase{"toggle_pin", {{"id", 1}}, ""},
                      StoreFailureCase{"toggle_save", {{"id", 1}}, ""},
                      StoreFailureCase{"set_clip_timer", {{"id", 1}, {"durationSecs", 9}}, ""},
                      StoreFailureCase{"update_clip_category", {{"id", 1}, {"category", "code"}},
                                       "failed to update clip category: "},
                      StoreFailureCase{"delete_clip", {{"id", 1}}, "failed to delete clip: "},
                      StoreFailureCase{"clear_all_clips", Json::object(), "failed to clear clips: "},
                      StoreFailureCase{"set_clipboard_paused", {{"paused", true}}, "failed to set setting: "}),
    [](const auto& param_info) { return std::string(param_info.param.command); });

// When the setting write fails, the in-memory pause flag goes back to false, and
// get_clipboard_paused answers false.
TEST_F(ClipCommandsTest, FailedPauseWritePutsTheFlagBack) {
  make_store_read_only();
  ASSERT_FALSE(call("set_clipboard_paused", {{"paused", true}}).ok());
  EXPECT_FALSE(capture().CLIPBOARD_PAUSED.load());
  EXPECT_EQ(*call("get_clipboard_paused"), Json(false));
}

TEST_F(ClipCommandsTest, PauseSendsBothEventsInOrderAndSkipsWhatWasCopiedMeanwhile) {
  auto r = call("set_clipboard_paused", {{"paused", true}});
  ASSERT_TRUE(r.ok());
  // Pausing answers true and sends clipboard-paused-changed first, then settings-changed with kind
  // disabled.
  EXPECT_EQ(*r, Json(true));
  auto sent = app().sent_events();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].event, "clipboard-paused-changed");
  EXPECT_EQ(sent[0].payload, (Json{{"paused", true}}));
  EXPECT_EQ(sent[1].event, "settings-changed");
  EXPECT_EQ(sent[1].payload, (Json{{"kind", "disabled"}, {"disabled", true}}));

  pasteboard.copy_text("copied while paused");
  clock.advance(std::chrono::seconds(2));
  watch_once();
  // Resuming does not pick up the copy made during the pause: the next watch stores nothing. Only
  // the copy made after resuming is captured.
  ASSERT_TRUE(call("set_clipboard_paused", {{"paused", false}}).ok());
  watch_once();
  EXPECT_TRUE(clips().empty());
  pasteboard.copy_text("copied after resuming");
  clock.advance(std::chrono::seconds(2));
  watch_once();
  ASSERT_EQ(clips().size(), 1u);
  EXPECT_EQ(clips()[0].content, "copied after resuming");
}

// Resuming while not paused sends both events but leaves capture alone. The copy made just before
// is still taken by the next watch, and the setting is stored as the text false.
TEST_F(ClipCommandsTest, ResumingWhileRunningDoesNotAbsorbButStillSendsBothEvents) {
  watch_once();
  pasteboard.copy_text("new while running");
  ASSERT_TRUE(call("set_clipboard_paused", {{"paused", false}}).ok());
  EXPECT_THAT(events(), ElementsAre("clipboard-paused-changed", "settings-changed"));
  clock.advance(std::chrono::seconds(2));
  watch_once();
  ASSERT_EQ(clips().size(), 1u) << "an absorb would have swallowed the copy";
  auto lock = db().lock();
  EXPECT_EQ(database::get_setting(lock, "clipboard_paused"), std::optional<std::string>("false"));
}

// Clearing all forgets the last captured text, so copying the same text again stores it again.
TEST_F(ClipCommandsTest, ClearAllForgetsTheLastTextSoItIsCapturedAgain) {
  pasteboard.copy_text("same text");
  clock.advance(std::chrono::seconds(2));
  watch_once();
  ASSERT_EQ(clips().size(), 1u);
  // A marked value shows that clear_all_clips leaves the deletion sequence as it was.
  capture().DELETED_AT_SEQ.set(77);
  ASSERT_TRUE(call("clear_all_clips").ok());
  EXPECT_TRUE(clips().empty());
  EXPECT_EQ(capture().LAST_WATCHER_TEXT.get(), "");
  EXPECT_EQ(capture().DELETED_AT_SEQ.get(), 77u) << "left as it was";
  pasteboard.copy_text("same text");
  clock.advance(std::chrono::seconds(2));
  watch_once();
  ASSERT_EQ(clips().size(), 1u);
  EXPECT_EQ(clips()[0].content, "same text");
}

// Deleting while an image is on the pasteboard records the pasteboard's change count and the hash
// of the image's pixels. The next watch then skips that same change.
TEST_F(ClipCommandsTest, DeleteWithAnImageOnTheClipboardRemembersItsCountAndFingerprint) {
  // 3 x 2 pixels x 4 channels = 24 bytes. The PNG and the TIFF carry the same pixels, and the
  // expected hash is of these raw bytes.
  std::vector<unsigned char> rgba(4 * 3 * 2, 0x7f);
  fixtures::TiffImage tiff;
  tiff.width = 3;
  tiff.height = 2;
  tiff.spp = 4;
  tiff.extra = EXTRASAMPLE_UNASSALPHA;
  tiff.samples = rgba;
  platform::sim::SimPasteboard::Content content;
  content.data["image/png"] = fixtures::rgba_png(3, 2, rgba);
  content.data["image/tiff"] = fixtures::tiff_file(tiff);
  pasteboard.copy(content);
  clock.advance(std::chrono::seconds(2));
  watch_once();
  ASSERT_EQ(clips().size(), 1u);
  auto id = clips()[0].id;
  ASSERT_TRUE(call("delete_clip", {{"id", id}}).ok());
  EXPECT_EQ(capture().DELETED_AT_SEQ.get(), static_cast<std::uint32_t>(pasteboard.change_count()));
  EXPECT_EQ(capture().LAST_DELETED_HASH.get(), std::optional(clipboard::calculate_hash(rgba)));
  // One event comes from the capture and one from the delete.
  EXPECT_THAT(events(), ElementsAre("clips-changed", "clips-changed"));
  // The change present at the deletion is not captured again; a new copy of the image is.
  watch_once();
  EXPECT_TRUE(clips().empty());
  // A second copy of the same content is captured, even with the same pixel hash and no clock
  // advance.
  pasteboard.copy(content);
  watch_once();
  EXPECT_EQ(clips().size(), 1u);
}

TEST_F(ClipCommandsTest, DeleteWithTextOnTheClipboardKeepsTheFingerprint) {
  // With only text on the pasteboard the change count is still recorded, but the earlier hash 1234
  // is kept.
  capture().LAST_DELETED_HASH.set(1234u);
  pasteboard.copy_text("just text");
  auto id = insert_clip("gone");
  ASSERT_TRUE(call("delete_clip", {{"id", id}}).ok());
  EXPECT_EQ(capture().DELETED_AT_SEQ.get(), static_cast<std::uint32_t>(pasteboard.change_count()));
  EXPECT_EQ(capture().LAST_DELETED_HASH.get(), std::optional<std::uint64_t>(1234u));
  EXPECT_TRUE(clips().empty());
}

TEST_F(ClipCommandsTest, CallFromTheNotchWindowRunsLikeOneFromMain) {
  insert_clip("a");
  // The notch window's label runs clear_all_clips just as main's does.
  ASSERT_TRUE(call("clear_all_clips", Json::object(), "notch").ok());
  EXPECT_TRUE(clips().empty());
}

}  // namespace
}  // namespace coretest

namespace coretest {
namespace {

// What a page sees when clips-changed arrives: the change is already stored.
struct EventAfterChangeCase {
  const char* command;
  // Builds the command's args from the id of the clip the test inserted.
  std::function<Json(std::int64_t id)> args;
  // Judges the rows the listener read: true when the command's change is already visible.
  std::function<bool(const std::vector<database::ClipRow>& rows)> changed;
};

class EventAfterChangeTest : public ClipCommandsTest, public ::testing::WithParamInterface<EventAfterChangeCase> {};

TEST_P(EventAfterChangeTest, ListenerReadsTheNewState) {
  auto id = insert_clip("watched");
  std::optional<bool> seen_changed;
  // The listener on main takes the store lock itself and reads every clip when clips-changed
  // arrives. A pass therefore shows the write was stored before the event was sent.
  app().set_event_listener([&](const std::string& label, const std::string& event, const Json&) {
    if (label != "main" || event != "clips-changed") return;
    auto lock = db().lock();
    auto rows = database::get_all_clips(lock);
    seen_changed = rows.ok() && GetParam().changed(*rows);
  });
  ASSERT_TRUE(call(GetParam().command, GetParam().args(id)).ok());
  // Removed before seen_changed goes out of scope, since the listener holds a reference to it.
  app().set_event_listener(nullptr);
  // Fails when main never received clips-changed.
  ASSERT_TRUE(seen_changed.has_value()) << "no clips-changed";
  EXPECT_TRUE(*seen_changed);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EventAfterChangeTest,
    ::testing::Values(
        EventAfterChangeCase{"toggle_pin", [](std::int64_t id) { return Json{{"id", id}}; },
                             [](const auto& rows) { return rows.size() == 1 && rows[0].pinned == 1; }},
        EventAfterChangeCase{"toggle_save", [](std::int64_t id) { return Json{{"id", id}}; },
                             [](const auto& rows) { return rows.size() == 1 && rows[0].saved == 1; }},
        EventAfterChangeCase{"set_clip_timer", [](std::int64_t id) { return Json{{"id", id}, {"durationSecs", 600}}; },
                             [](const auto& rows) { return rows.size() == 1 && rows[0].expires_at.has_value(); }},
        EventAfterChangeCase{"delete_clip", [](std::int64_t id) { return Json{{"id", id}}; },
                             [](const auto& rows) { return rows.empty(); }},
        EventAfterChangeCase{"clear_all_clips", [](std::int64_t) { return Json::object(); },
                             [](const auto& rows) { return rows.empty(); }}),
    [](const auto& param_info) { return std::string(param_info.param.command); });

}  // namespace
}  // namespace coretest
