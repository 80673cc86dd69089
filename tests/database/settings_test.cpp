/*
 * Tests get_setting and set_setting on the fixture's store: missing, blob-valued and
 * case-mismatched keys, as well as an unpreparable statement, all read as nullopt, while writes
 * replace rather than duplicate a row, keep empty and non-ASCII values byte for byte, and report
 * SQLite's error text.
 */
#include "db_fixture.hpp"

namespace dbtest {
namespace {

TEST_F(StoreTest, GetSettingAnswersNoneForMissingOrUnreadable) {
  // A blob value, not text, so get_setting must treat it as unreadable.
  exec("INSERT INTO settings VALUES ('blob_value', x'74727565')");
  auto lock = state().lock();
  EXPECT_EQ(database::get_setting(lock, "shortcut"), "Control+Shift+KeyB");
  EXPECT_EQ(database::get_setting(lock, "no_such_key"), std::nullopt);
  EXPECT_EQ(database::get_setting(lock, "blob_value"), std::nullopt);
  // Key lookup is case-sensitive.
  EXPECT_EQ(database::get_setting(lock, "SHORTCUT"), std::nullopt);
}

TEST_F(StoreTest, GetSettingAnswersNoneWhenStatementCannotBePrepared) {
  exec("DROP TABLE settings");
  auto lock = state().lock();
  // With the table dropped the prepare fails, and that reads as nullopt rather than an error.
  EXPECT_EQ(database::get_setting(lock, "shortcut"), std::nullopt);
}

TEST_F(StoreTest, SetSettingOverwritesOneRow) {
  auto lock = state().lock();
  ASSERT_TRUE(database::set_setting(lock, "notch_island", "true").ok());
  ASSERT_TRUE(database::set_setting(lock, "notch_island", "false").ok());
  EXPECT_EQ(database::get_setting(lock, "notch_island"), "false");
  auto stmt = database::Statement::prepare(lock, "SELECT COUNT(*) FROM settings WHERE key = 'notch_island'");
  ASSERT_TRUE(stmt.ok());
  ASSERT_EQ(stmt->step(), database::Statement::Step::Row);
  EXPECT_EQ(stmt->column_int64(0), 1);
}

TEST_F(StoreTest, SetSettingKeepsEmptyAndNonAsciiValues) {
  auto lock = state().lock();
  ASSERT_TRUE(database::set_setting(lock, "paste_queue_shortcut", "").ok());
  EXPECT_EQ(database::get_setting(lock, "paste_queue_shortcut"), "");
  ASSERT_TRUE(database::set_setting(lock, "shortcut", "Control+Shift+Key\xc3\x84").ok());
  EXPECT_EQ(database::get_setting(lock, "shortcut"), "Control+Shift+Key\xc3\x84");
}

TEST_F(StoreTest, SetSettingFailureCarriesDatabaseError) {
  exec("DROP TABLE settings");
  auto lock = state().lock();
  auto r = database::set_setting(lock, "clipboard_paused", "false");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "no such table: settings");
  // set_setting_error prefixes "failed to set setting: " to the database's message.
  EXPECT_EQ(database::set_setting_error(r.error()), "failed to set setting: no such table: settings");
}

}  // namespace
}  // namespace dbtest
