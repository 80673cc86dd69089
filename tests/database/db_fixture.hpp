#pragma once
// A fresh data folder and older-file folder per test, a manual wall clock, and helpers that
// write rows the way an older or damaged file may hold them.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "database/store.hpp"
#include "platform/sim/manual_clock.hpp"

namespace dbtest {

namespace fs = std::filesystem;

inline fs::path make_temp_dir() {
  std::string tmpl = (fs::temp_directory_path() / "quorvel-db-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

// Opens (or creates) a plain SQLite file outside the store, to prepare old or odd files.
class RawDb {
 public:
  explicit RawDb(const fs::path& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db_));
  }
  ~RawDb() { sqlite3_close(db_); }
  void exec(const std::string& sql) {
    char* msg = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
      std::string text = msg ? msg : "?";
      sqlite3_free(msg);
      throw std::runtime_error(text + " in: " + sql);
    }
  }

 private:
  sqlite3* db_ = nullptr;
};

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = make_temp_dir();
    paths_ = database::OpenPaths{root_ / "data" / "org.quorvel.test", root_ / "tmp"};
    fs::create_directories(paths_.temp_dir);
  }
  void TearDown() override {
    state_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  fs::path db_path() const { return paths_.data_dir / "quorvel.db"; }
  fs::path old_path() const { return paths_.temp_dir / "quorvel.db"; }

  database::OpenResult open_raw() { return database::open_database(paths_, clock_); }

  // Opens the store and keeps it as state(); fails the test on a start-up failure.
  database::DbState& open() {
    auto result = open_raw();
    if (auto* failure = std::get_if<database::StartupFailure>(&result)) {
      ADD_FAILURE() << failure->text();
      throw std::runtime_error(failure->text());
    }
    state_.emplace(std::move(std::get<database::Connection>(result)));
    return *state_;
  }
  database::DbState& state() { return state_ ? *state_ : open(); }

  void exec(const std::string& sql) {
    auto lock = state().lock();
    auto r = database::exec(lock, sql.c_str());
    ASSERT_TRUE(r.ok()) << r.error() << " in: " << sql;
  }

  // Inserts a clip with explicit columns; returns its id.
  std::int64_t add_clip(const std::string& content, const std::string& category = "text",
                        const std::string& created_at = "2026-01-01 00:00:00", std::int64_t pinned = 0,
                        std::optional<std::int64_t> expires_at = std::nullopt) {
    auto lock = state().lock();
    auto r = database::run_statement(
        lock, "INSERT INTO clips (content, category, created_at, pinned, expires_at) VALUES (?1, ?2, ?3, ?4, ?5)",
        {content, category, created_at, pinned, database::nullable(expires_at)});
    EXPECT_TRUE(r.ok()) << r.error();
    return database::last_insert_rowid(lock);
  }

  std::int64_t count(const std::string& where = "1") {
    auto lock = state().lock();
    auto stmt = database::Statement::prepare(lock, "SELECT COUNT(*) FROM clips WHERE " + where);
    EXPECT_TRUE(stmt.ok()) << stmt.error();
    EXPECT_EQ(stmt->step(), database::Statement::Step::Row);
    return stmt->column_int64(0).value_or(-1);
  }

  void set_clock(std::int64_t unix_seconds) {
    clock_.set_wall(std::chrono::system_clock::time_point(std::chrono::seconds(unix_seconds)));
  }

  fs::path root_;
  database::OpenPaths paths_;
  platform::sim::ManualClock clock_;
  std::optional<database::DbState> state_;
};

// Sets TZ for the life of the object (SQLite's 'localtime' and localtime_r read it).
class ScopedTz {
 public:
  explicit ScopedTz(const char* tz) {
    if (const char* old = getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTz() {
    if (old_) setenv("TZ", old_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

}  // namespace dbtest
