/*
 * Each test gets a simulated desktop with four windows and a simulated clipboard, plus a fresh
 * store in its own temporary folder. The same DbState is handed to the app, so the settings
 * helpers and the code under test see one connection. `set`, `get` and `remove` each take the
 * DbState lock for one statement. `break_settings_table` instead goes around that connection to
 * the same database file. SetUp must succeed before any helper is used, and TearDown deletes the
 * whole folder.
 */
#pragma once
// The simulated desktop with a clipboard and an open store in a temporary folder, published
// as the app's DbState.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <variant>

#include "database/open.hpp"
#include "database/settings.hpp"
#include "platform/sim/sim_pasteboard.hpp"
#include "support/sim_desktop.hpp"

namespace shortcuttest {

namespace fs = std::filesystem;

class ShortcutTest : public ::testing::Test {
 protected:
  platform::sim::SimPasteboard pasteboard;
  // Declared after `pasteboard` because members are built in order, so the address handed to the
  // desktop points at a constructed object.
  testsupport::SimDesktop desk{{"main", "popup", "control", "settings"}, &pasteboard};
  fs::path root;
  std::shared_ptr<database::DbState> db;

  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "quorvel-shortcut-test-XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX in place, which is why the string's own buffer is
    // passed.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root = tmpl;
    database::OpenPaths paths{root / "data", root / "tmp"};
    fs::create_directories(paths.temp_dir);
    auto opened = database::open_database(paths, desk.clock);
    ASSERT_TRUE(std::holds_alternative<database::Connection>(opened));
    db = std::make_shared<database::DbState>(std::move(std::get<database::Connection>(opened)));
    desk.app->state().put(db);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  void set(const char* key, const std::string& value) {
    auto lock = db->lock();
    ASSERT_TRUE(database::set_setting(lock, key, value).ok());
  }
  std::optional<std::string> get(const char* key) {
    auto lock = db->lock();
    return database::get_setting(lock, key);
  }
  void remove(const char* key) {
    auto lock = db->lock();
    std::string sql = std::string("DELETE FROM settings WHERE key = '") + key + "'";
    ASSERT_EQ(sqlite3_exec(lock.handle(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  }
  // Makes every later settings write fail.
  void break_settings_table() {
    sqlite3* raw = nullptr;
    // A second connection to the same file drops the table, so the fixture's connection finds no
    // settings table on its next statement.
    ASSERT_EQ(sqlite3_open((root / "data" / database::DB_FILE_NAME).c_str(), &raw), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw, "DROP TABLE settings", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);
  }
};

}  // namespace shortcuttest
