/*
 * Checks the clip store's queries against rows written through the fixture or raw SQL: list order
 * and the 2000-row cap, how image and long-text rows are shortened in lists, which damaged rows
 * are skipped, expiry purges around the clock's time, today's count in several time zones,
 * toggles, changes on missing ids, and the database errors passed up when the table is gone. Each
 * test gets a new store from StoreTest and reads back through list, list_category, stats or
 * snapshot, each of which takes the store lock for one query. Further tests check the JSON array
 * form of rows and stats, the exact listing expression, and one connection shared among threads
 * through copies of DbState.
 */
#include <atomic>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "db_fixture.hpp"

namespace dbtest {
namespace {

using database::ClipRow;
using database::ClipStats;

// Takes the store lock for one listing; a failed query fails the test and yields an empty vector
// so the caller's comparisons still run.
std::vector<ClipRow> list(database::DbState& db) {
  auto lock = db.lock();
  auto rows = database::get_all_clips(lock);
  EXPECT_TRUE(rows.ok()) << rows.error();
  return rows.ok() ? rows.value() : std::vector<ClipRow>{};
}

// Same as list, but through the category filter.
std::vector<ClipRow> list_category(database::DbState& db, std::string_view category) {
  auto lock = db.lock();
  auto rows = database::get_clips_by_category(lock, category);
  EXPECT_TRUE(rows.ok()) << rows.error();
  return rows.ok() ? rows.value() : std::vector<ClipRow>{};
}

std::vector<std::string> contents(const std::vector<ClipRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.content);
  return out;
}

ClipStats stats(database::DbState& db) {
  auto lock = db.lock();
  return database::clip_stats(lock);
}

// Every column of every row, to show that an operation changed nothing.
std::string snapshot(database::DbState& db) {
  auto lock = db.lock();
  // ifnull keeps a NULL expiry from turning the whole row's concatenation into NULL, which
  // group_concat would then skip, hiding that row from the comparison.
  auto stmt = database::Statement::prepare(
      lock, "SELECT group_concat(id || '|' || content || '|' || category || '|' || pinned || '|' || saved || '|' ||"
            " ifnull(expires_at, 'null') || '|' || created_at, ';') FROM clips");
  EXPECT_TRUE(stmt.ok());
  EXPECT_EQ(stmt->step(), database::Statement::Step::Row);
  return stmt->column_text(0).value_or("");
}

// n counts the prefix too, so the result is exactly n bytes long; n must be at least the prefix's
// length.
std::string data_url_of_length(std::size_t n) {
  std::string url = "data:image/png;base64,";
  url.append(n - url.size(), 'A');
  return url;
}

TEST_F(StoreTest, ListHoldsTheNewest2000) {
  // The recursive query inserts c1 to c2001 one minute apart, so c2001 is newest; the list keeps
  // 2000 and drops c1, while count still sees all 2001 rows.
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2001)"
       " INSERT INTO clips (content, created_at) SELECT 'c' || i, datetime(1700000000 + i * 60, 'unixepoch') FROM n");
  auto rows = list(state());
  ASSERT_EQ(rows.size(), 2000u);
  EXPECT_EQ(rows.front().content, "c2001");
  EXPECT_EQ(rows.back().content, "c2");
  EXPECT_EQ(list_category(state(), "text").size(), 2000u);
  EXPECT_EQ(count(), 2001);
}

TEST_F(StoreTest, PinnedFirstThenNewestFirst) {
  // Pinned rows come first and each group is newest first by created_at, so "pinned newer" from
  // 2021 lists before "pinned oldest" from 2020.
  add_clip("pinned oldest", "text", "2020-01-01 00:00:00", 1);
  add_clip("middle", "text", "2026-03-01 12:00:00");
  add_clip("newest", "text", "2026-03-02 08:00:00");
  add_clip("pinned newer", "text", "2021-01-01 00:00:00", 1);
  const std::vector<std::string> expected{"pinned newer", "pinned oldest", "newest", "middle"};
  EXPECT_EQ(contents(list(state())), expected);
  EXPECT_EQ(contents(list_category(state(), "text")), expected);
}

TEST_F(StoreTest, ImageRowsListAsMarkerWithByteLength) {
  struct Case {
    std::string content;
    std::string category;
    std::string listed;
  };
  const std::string url = data_url_of_length(1234);
  // The marker is the prefix followed by the content's byte length; only the exact category
  // "image" triggers it, so "Image" and a custom category list the full content.
  const Case cases[] = {
      {url, "image", "__quorvel_image__:1234"},
      {url, "custom-1700000000000", url},           // moved to a space: full content
      {"hello", "image", "__quorvel_image__:5"},     // the category alone decides
      {"\xc3\xa4\xc3\xb6\xc3\xbc", "image", "__quorvel_image__:6"},  // bytes, not characters
      {"x", "Image", "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.category + " " + c.content.substr(0, 20));
    exec("DELETE FROM clips");
    auto id = add_clip(c.content, c.category);
    auto rows = list(state());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].content, c.listed);
    EXPECT_EQ(contents(list_category(state(), c.category)), std::vector<std::string>{c.listed});
    auto lock = state().lock();
    // Content fetched by id is always the stored text, whatever the list showed.
    EXPECT_EQ(database::get_clip_content(lock, id).value_or(""), c.content);
  }
}

// Texts over the list limit travel as their first part, cut where a character begins, with
// the whole text's length in UTF-16 code units; content by id stays whole.
TEST_F(StoreTest, LongTextsListTheirFirstPartAndFullLength) {
  constexpr std::size_t kLimit = database::LIST_TEXT_LIMIT;
  const std::string a(kLimit, 'a');
  struct Case {
    const char* name;
    std::string content;
    std::string category;
    std::string listed;
    std::optional<std::int64_t> full_length;
  };
  const std::string e_acute = "\xc3\xa9", euro = "\xe2\x82\xac", clef = "\xf0\x9d\x84\x9e";
  // In the two-byte case the text is kLimit + 1 bytes and the cut at kLimit falls inside e_acute,
  // so only kLimit - 1 bytes are listed; in the three-byte case euro ends exactly at kLimit and is
  // kept, and the UTF-16 length is kLimit - 3 + 1 + 1 = kLimit - 1; clef counts as two UTF-16
  // units.
  const Case cases[] = {
      {"exactly the limit", a, "text", a, std::nullopt},
      {"one byte over", a + "b", "code", a, static_cast<std::int64_t>(kLimit + 1)},
      {"two-byte char across the cut", a.substr(1) + e_acute + "z", "text", a.substr(1),
       static_cast<std::int64_t>(kLimit + 1)},
      {"three-byte char ends at the cut", a.substr(3) + euro + "z", "text", a.substr(3) + euro,
       static_cast<std::int64_t>(kLimit - 1)},
      {"four-byte char across the cut", a.substr(2) + clef + std::string(3 << 20, 'q'), "link", a.substr(2),
       static_cast<std::int64_t>(kLimit - 2 + 2 + (3 << 20))},
      {"image rows keep their marker", a + a, "image", "__quorvel_image__:" + std::to_string(2 * kLimit),
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM clips");
    auto id = add_clip(c.content, c.category);
    // The full list and the category list must cut the same way and report the same full length
    // and id.
    for (const auto& rows : {list(state()), list_category(state(), c.category)}) {
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(rows[0].content.size(), c.listed.size());
      // EXPECT_TRUE on the equality, after the size check, reports a failure without printing both
      // long strings.
      EXPECT_TRUE(rows[0].content == c.listed);
      EXPECT_EQ(rows[0].full_length, c.full_length);
      EXPECT_EQ(rows[0].id, id);
    }
    auto lock = state().lock();
    EXPECT_TRUE(database::get_clip_content(lock, id).value_or("") == c.content);
  }
}

// A long text whose first part is not valid UTF-8 is left out like any unreadable row.
TEST_F(StoreTest, LongTextWithInvalidFirstPartIsLeftOut) {
  add_clip("kept", "text", "2026-01-01 00:00:00");
  // The bytes are cast to TEXT and padded with zeroblob(300000) so the row is a long text whose
  // first part is what the listing cannot read.
  exec("INSERT INTO clips (content, category, created_at) VALUES (CAST(x'c328' || zeroblob(300000) AS TEXT), 'text', "
       "'2026-01-02 00:00:00')");
  EXPECT_EQ(contents(list(state())), std::vector<std::string>{"kept"});
}

TEST_F(StoreTest, UnreadableRowsAreLeftOut) {
  add_clip("good one", "text", "2026-01-02 00:00:00");
  // Each of these inserts breaks one column's expected type: a NULL created_at, a blob content,
  // text cast from bytes, a real-valued expiry and a text pinned flag; each such row is skipped.
  exec("INSERT INTO clips (content, category, created_at) VALUES ('null created_at', 'text', NULL)");
  exec("INSERT INTO clips (content, category) VALUES (x'00ff', 'text')");
  exec("INSERT INTO clips (content, category) VALUES (CAST(x'c328' AS TEXT), 'text')");
  exec("INSERT INTO clips (content, category, expires_at) VALUES ('real expiry', 'text', 1e12 + 0.5)");
  exec("INSERT INTO clips (content, category, pinned) VALUES ('text pinned', 'text', 'yes')");
  add_clip("good two", "text", "2026-01-01 00:00:00");
  auto listed = contents(list(state()));
  // Both good rows still list, newer first, around the skipped ones.
  EXPECT_EQ(listed, (std::vector<std::string>{"good one", "good two"}));
  EXPECT_EQ(contents(list_category(state(), "text")), listed);
}

TEST_F(StoreTest, ExpiryPurgeBoundaries) {
  // set_clock moves the fixture's manual clock, the one the store was opened with.
  const std::int64_t now = 1'800'000'000;
  set_clock(now);
  struct Entry {
    const char* operation;
    void (*run)(database::DbLock&);
  };
  // After each of these operations the same leftovers are checked, so every one of them must purge
  // expired rows as part of its work.
  const Entry entries[] = {
      {"get_all_clips", [](database::DbLock& l) { (void)database::get_all_clips(l); }},
      {"get_clips_by_category", [](database::DbLock& l) { (void)database::get_clips_by_category(l, "nothing"); }},
      {"clip_stats", [](database::DbLock& l) { (void)database::clip_stats(l); }},
      {"purge_expired_clips", [](database::DbLock& l) { database::purge_expired_clips(l); }},
  };
  for (const auto& e : entries) {
    SCOPED_TRACE(e.operation);
    exec("DELETE FROM clips");
    add_clip("past", "text", "2026-01-01 00:00:00", 0, now - 1);
    add_clip("now", "text", "2026-01-01 00:00:00", 0, now);
    add_clip("future", "text", "2026-01-01 00:00:00", 0, now + 1);
    add_clip("zero", "text", "2026-01-01 00:00:00", 0, 0);
    add_clip("negative", "text", "2026-01-01 00:00:00", 0, -5);
    add_clip("never", "text", "2026-01-01 00:00:00", 0, std::nullopt);
    {
      auto lock = state().lock();
      e.run(lock);
    }
    auto lock = state().lock();
    auto left = database::Statement::prepare(lock, "SELECT group_concat(content, ',') FROM clips ORDER BY id");
    ASSERT_TRUE(left.ok());
    ASSERT_EQ(left->step(), database::Statement::Step::Row);
    // Expiries at or before the clock (now - 1 and now) are gone; now + 1 stays, and so do 0, -5
    // and no expiry, which the purge does not treat as past.
    EXPECT_EQ(left->column_text(0), "future,zero,negative,never");
  }
}

TEST_F(StoreTest, ClockBeforeEpochPurgesNothing) {
  // With the clock at -100, an expiry of 1 is still ahead and -200, though earlier than the clock,
  // is not purged, matching the zero and negative rows above.
  set_clock(-100);
  add_clip("one second", "text", "2026-01-01 00:00:00", 0, 1);
  add_clip("negative", "text", "2026-01-01 00:00:00", 0, -200);
  EXPECT_EQ(list(state()).size(), 2u);
}

TEST_F(StoreTest, EmptyTable) {
  EXPECT_TRUE(list(state()).empty());
  EXPECT_TRUE(list_category(state(), "text").empty());
  // Stats are {total, today}; an empty table gives both zero.
  EXPECT_EQ(stats(state()), (ClipStats{0, 0}));
}

TEST_F(StoreTest, StatsCountTodayInLocalTime) {
  struct Case {
    const char* tz;
    std::int64_t now;  // 2026-12-16 10:00 local
    std::vector<const char*> today;
    std::vector<const char*> not_today;
  };
  const Case cases[] = {
      // UTC-5: local day 2026-12-16 is 05:00Z .. 05:00Z next day.
      {"Etc/GMT+5", 1797433200,
       {"2026-12-16 05:00:00", "2026-12-16 15:00:00", "2026-12-17 04:59:59"},
       {"2026-12-16 04:30:00", "2026-12-17 05:00:00", "2026-12-15 12:00:00"}},
      // UTC+9: local day 2026-12-16 is 15:00Z the day before .. 15:00Z.
      {"Etc/GMT-9", 1797382800,
       {"2026-12-15 15:00:00", "2026-12-16 00:30:00", "2026-12-16 14:59:59"},
       {"2026-12-15 14:30:00", "2026-12-16 15:00:00", "2026-12-16 23:00:00"}},
      // The widest offsets: UTC+14 and UTC-12.
      {"Etc/GMT-14", 1797364800,
       {"2026-12-15 10:00:00", "2026-12-16 09:59:59"},
       {"2026-12-15 09:59:59", "2026-12-16 10:00:00", "2026-12-14 23:00:00"}},
      {"Etc/GMT+12", 1797458400,
       {"2026-12-16 12:00:00", "2026-12-17 11:59:59"},
       {"2026-12-16 11:59:59", "2026-12-17 12:00:00", "2026-12-18 01:00:00"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tz);
    // ScopedTz restores TZ at the end of each iteration, so one case's zone does not leak into the
    // next case or later tests.
    ScopedTz tz(c.tz);
    set_clock(c.now);
    exec("DELETE FROM clips");
    // created_at values are UTC text; a row counts as today when it falls in the local calendar
    // day of the clock's time, so each case's boundaries shift with the offset.
    for (const char* t : c.today) add_clip(std::string("today ") + t, "text", t);
    for (const char* t : c.not_today) add_clip(std::string("other ") + t, "text", t);
    const auto total = static_cast<std::int64_t>(c.today.size() + c.not_today.size());
    // total counts every inserted row; today counts only the first list.
    EXPECT_EQ(stats(state()), (ClipStats{total, static_cast<std::int64_t>(c.today.size())}));
  }
}

TEST_F(StoreTest, ContentOfMissingIdIsAnError) {
  auto lock = state().lock();
  // An id with no row is an error with this exact text, not an empty string.
  auto r = database::get_clip_content(lock, 424242);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Query returned no rows");
}

TEST_F(StoreTest, TogglesFlipOneAndSetAnythingElseToOne) {
  // Pairs are {before, after}: 0 and 1 flip, while 2 and -1 both become 1.
  const std::pair<std::int64_t, std::int64_t> cases[] = {{0, 1}, {1, 0}, {2, 1}, {-1, 1}};
  for (auto [before, after] : cases) {
    SCOPED_TRACE(before);
    exec("DELETE FROM clips");
    auto id = add_clip("x", "text", "2026-01-01 00:00:00", before);
    // add_clip sets only pinned, so saved gets the same start value through raw SQL.
    exec("UPDATE clips SET saved = " + std::to_string(before));
    {
      auto lock = state().lock();
      ASSERT_TRUE(database::toggle_pin(lock, id).ok());
      ASSERT_TRUE(database::toggle_save(lock, id).ok());
    }
    auto rows = list(state());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].pinned, after);
    EXPECT_EQ(rows[0].saved, after);
  }
}

TEST_F(StoreTest, ChangesOnMissingIdSucceedAndChangeNothing) {
  add_clip("a", "text", "2026-01-01 00:00:00", 0, 1'900'000'000);
  add_clip("b", "link", "2026-01-02 00:00:00", 1);
  // snapshot covers every column of every row, so any change by the calls below would show.
  const std::string before = snapshot(state());
  {
    auto lock = state().lock();
    const std::int64_t missing = 999;
    // Every change on an id with no row reports success, unlike get_clip_content, which returns an
    // error.
    EXPECT_TRUE(database::toggle_pin(lock, missing).ok());
    EXPECT_TRUE(database::toggle_save(lock, missing).ok());
    EXPECT_TRUE(database::set_clip_timer(lock, missing, 5).ok());
    EXPECT_TRUE(database::set_clip_timer(lock, missing, std::nullopt).ok());
    EXPECT_TRUE(database::delete_clip(lock, missing).ok());
    EXPECT_TRUE(database::update_clip_category(lock, missing, "code").ok());
  }
  EXPECT_EQ(snapshot(state()), before);
}

TEST_F(StoreTest, TimerCategoryAndDeleteChangeOneRow) {
  auto a = add_clip("a", "text", "2026-01-02 00:00:00");
  auto b = add_clip("b", "text", "2026-01-01 00:00:00");
  set_clock(1'700'000'000);
  {
    auto lock = state().lock();
    // The expiry is stored as the absolute Unix time given, here 500 s after the clock.
    ASSERT_TRUE(database::set_clip_timer(lock, a, 1'700'000'500).ok());
    ASSERT_TRUE(database::update_clip_category(lock, b, "custom-1700000000000").ok());
  }
  // a was created a day after b, so it lists first.
  auto rows = list(state());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].expires_at, 1'700'000'500);
  EXPECT_EQ(rows[1].category, "custom-1700000000000");
  EXPECT_EQ(rows[1].expires_at, std::nullopt);
  {
    auto lock = state().lock();
    // A nullopt timer clears the expiry back to NULL.
    ASSERT_TRUE(database::set_clip_timer(lock, a, std::nullopt).ok());
    ASSERT_TRUE(database::delete_clip(lock, b).ok());
  }
  rows = list(state());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, a);
  EXPECT_EQ(rows[0].expires_at, std::nullopt);
}

TEST_F(StoreTest, CategoryFilterMatchesExactly) {
  add_clip("plain", "text");
  add_clip("link", "link");
  EXPECT_EQ(contents(list_category(state(), "text")), std::vector<std::string>{"plain"});
  // Matching is exact: other case, surrounding spaces, the empty string and an unused category all
  // give nothing.
  for (const char* other : {"Text", " text", "text ", "", "image"}) {
    SCOPED_TRACE(other);
    EXPECT_TRUE(list_category(state(), other).empty());
  }
}

TEST_F(StoreTest, SaveClipTakesDefaultsAndReportsItsId) {
  // The explicit length 22 keeps the embedded NUL and the trailing " byte", which constructing
  // from a C string would drop.
  const std::string content("line one\nwith a \0 byte", 22);
  std::int64_t id = 0;
  {
    auto lock = state().lock();
    ASSERT_TRUE(database::save_clip(lock, content, "code").ok());
    // last_insert_rowid is read under the same lock as the insert, so it is this insert's id.
    id = database::last_insert_rowid(lock);
    EXPECT_EQ(database::get_clip_content(lock, id).value_or(""), content);
  }
  auto rows = list(state());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, id);
  EXPECT_EQ(rows[0].category, "code");
  EXPECT_EQ(rows[0].pinned, 0);
  EXPECT_EQ(rows[0].saved, 0);
  EXPECT_EQ(rows[0].expires_at, std::nullopt);
  // created_at is not passed to save_clip, yet it comes back filled in "YYYY-MM-DD HH:MM:SS" form.
  EXPECT_TRUE(std::regex_match(rows[0].created_at, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")))
      << rows[0].created_at;
}

TEST_F(StoreTest, IdsAreNotReusedAfterClear) {
  add_clip("a");
  auto highest = add_clip("b");
  {
    auto lock = state().lock();
    ASSERT_TRUE(database::clear_all_clips(lock).ok());
  }
  EXPECT_EQ(count(), 0);
  // Resetting state_ drops the connection and open reopens the same file, so the id counter must
  // survive a restart as well as the clear.
  state_.reset();
  open();  // also across a restart
  EXPECT_GT(add_clip("c"), highest);
}

TEST_F(StoreTest, FailuresCarryTheDatabaseError) {
  // With the table gone every query fails, and each must pass the database's own message up.
  exec("DROP TABLE clips");
  auto lock = state().lock();
  auto listed = database::get_all_clips(lock);
  ASSERT_FALSE(listed.ok());
  EXPECT_EQ(listed.error(), "no such table: clips");
  EXPECT_FALSE(database::get_clips_by_category(lock, "text").ok());
  EXPECT_EQ(database::get_clip_content(lock, 1).error(), "no such table: clips");
  // clip_stats has no error path and reports zeros when its query fails.
  EXPECT_EQ(database::clip_stats(lock), (ClipStats{0, 0}));
  database::purge_expired_clips(lock);  // ignored
  for (auto r : {database::toggle_pin(lock, 1), database::toggle_save(lock, 1), database::set_clip_timer(lock, 1, 5),
                 database::delete_clip(lock, 1), database::clear_all_clips(lock),
                 database::update_clip_category(lock, 1, "x"), database::save_clip(lock, "x", "text")}) {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "no such table: clips");
  }
}

TEST(ClipJson, RowAndStatsAreArraysInOrder) {
  // Fields are content, category, created_at, id, pinned, saved, expires_at and the full length;
  // the array keeps that order, writes null for no expiry and adds the full length only when it is
  // set.
  ClipRow timed{"hi", "text", "2026-12-16 10:00:00", 7, 1, 0, 1'800'000'000, std::nullopt};
  ClipRow untimed{"x", "image", "2026-12-16 10:00:01", 8, 0, 1, std::nullopt, std::nullopt};
  EXPECT_EQ(nlohmann::ordered_json(timed).dump(), R"(["hi","text","2026-12-16 10:00:00",7,1,0,1800000000])");
  EXPECT_EQ(nlohmann::ordered_json(untimed).dump(), R"(["x","image","2026-12-16 10:00:01",8,0,1,null])");
  EXPECT_EQ(nlohmann::ordered_json(ClipStats{12, 3}).dump(), "[12,3]");
  ClipRow cut{"ab", "text", "2026-12-16 10:00:02", 9, 0, 0, std::nullopt, 300000};
  EXPECT_EQ(nlohmann::ordered_json(cut).dump(), R"(["ab","text","2026-12-16 10:00:02",9,0,0,null,300000])");
}

TEST(ListContentExpr, IsTheListedExpression) {
  // The text is compared exactly, newlines and indentation included, so any edit to the expression
  // must be made here too.
  EXPECT_STREQ(database::LIST_CONTENT_EXPR,
               "CASE WHEN category = 'image'\n"
               "            THEN '__quorvel_image__:' || octet_length(content)\n"
               "            ELSE content END");
}

}  // namespace
}  // namespace dbtest

namespace dbtest {
namespace {

// Copies of DbState share one connection; each holder sees its own insert's id.
TEST_F(StoreTest, ThreadsShareTheConnectionThroughCopies) {
  constexpr int kThreads = 4, kEach = 50;
  std::vector<std::thread> threads;
  std::atomic<int> mismatches{0};
  for (int t = 0; t < kThreads; ++t) {
    // Each thread captures its own copy of DbState by value; the copies share one connection, so
    // all inserts land in the same table.
    threads.emplace_back([copy = state(), t, &mismatches] {
      for (int i = 0; i < kEach; ++i) {
        const std::string content = "thread " + std::to_string(t) + " clip " + std::to_string(i);
        // The insert, last_insert_rowid and the read-back run under one lock, so no other thread's
        // insert can change the last id in between.
        auto lock = copy.lock();
        if (!database::save_clip(lock, content, "text").ok()) ++mismatches;
        auto id = database::last_insert_rowid(lock);
        if (database::get_clip_content(lock, id).value_or("") != content) ++mismatches;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
  // Four threads of 50 inserts each give 200 rows.
  EXPECT_EQ(count(), kThreads * kEach);
}

}  // namespace
}  // namespace dbtest
