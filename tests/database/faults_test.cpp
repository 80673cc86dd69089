// The store under faults: how it writes (log, syncs, deleted bytes), stores that are not this
// program's to change, and folders and files of another account.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "database/shape.hpp"
#include "db_fixture.hpp"

namespace dbtest {
namespace {

using database::Statement;

std::string pragma(database::DbState& state, const std::string& name) {
  auto lock = state.lock();
  auto stmt = Statement::prepare(lock, "PRAGMA " + name);
  EXPECT_TRUE(stmt.ok()) << stmt.error();
  if (stmt->step() != Statement::Step::Row) return "<no row>";
  if (auto i = stmt->column_int64(0)) return std::to_string(*i);
  return stmt->column_text(0).value_or("<null>");
}

// A missing file reads as empty, which never contains the marker.
std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(StoreTest, WritesThroughALogWithNormalSyncsAndOverwritesDeletedContent) {
  auto& db = open();
  EXPECT_EQ(pragma(db, "journal_mode"), "wal");
  // synchronous level 1 is SQLite's NORMAL.
  EXPECT_EQ(pragma(db, "synchronous"), "1") << "NORMAL";
  // secure_delete makes SQLite overwrite deleted content, which the next test checks on disk.
  EXPECT_EQ(pragma(db, "secure_delete"), "1");
  EXPECT_EQ(pragma(db, "user_version"), std::to_string(database::SCHEMA_VERSION));
  // Reopening checks that the log mode holds on a second start too.
  state_.reset();
  EXPECT_EQ(pragma(open(), "journal_mode"), "wal") << "second start";
}

TEST_F(StoreTest, DeletedClipsLeaveNoBytesInTheFileOrTheLog) {
  struct Case {
    const char* name;
    void (*remove)(database::DbLock&, std::int64_t id);
  };
  const Case cases[] = {
      {"delete_clip", [](database::DbLock& l, std::int64_t id) { ASSERT_TRUE(database::delete_clip(l, id).ok()); }},
      {"clear_all_clips", [](database::DbLock& l, std::int64_t) { ASSERT_TRUE(database::clear_all_clips(l).ok()); }},
      {"expiry purge", [](database::DbLock& l, std::int64_t) { database::purge_expired_clips(l); }},
  };
  // The clock at 2000000000 is past the long clip's expiry of 1000000000, so the purge case
  // removes it.
  set_clock(2'000'000'000);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state_.reset();
    // Each case starts from an empty data folder, so no bytes from an earlier case remain in the
    // files searched.
    fs::remove_all(paths_.data_dir);
    // Long enough to lie on overflow pages as well as in the row's own page.
    const std::string secret = "hunter2-correct-horse-" + std::string(6000, 's') + "-battery";
    const std::string marker = "hunter2-correct-horse-";
    add_clip("kept clip");
    const std::int64_t id = add_clip(secret, "text", "2026-01-01 00:00:00", 0, 1'000'000'000);
    {
      auto lock = state().lock();
      c.remove(lock, id);
    }
    // Both the main file and the write-ahead log are searched; a file that does not exist reads as
    // empty.
    for (const char* suffix : {"", "-wal"}) {
      const auto path = fs::path(db_path().string() + suffix);
      EXPECT_EQ(file_bytes(path).find(marker), std::string::npos) << path;
    }
  }
}

// Files prepared outside the store, which a start must leave exactly as they were.
struct OddStore {
  const char* name;
  const char* sql;
  bool read_only;  // opened read-only (else refused)
};

TEST_F(StoreTest, NewerAndForeignStoresAreNeverChanged) {
  // Only the store with a newer user_version opens, and then read-only; every other shape is
  // refused at start.
  const OddStore cases[] = {
      {"newer user_version",
       "CREATE TABLE clips (id INTEGER PRIMARY KEY AUTOINCREMENT, content TEXT NOT NULL, category TEXT NOT NULL "
       "DEFAULT 'text', pinned INTEGER NOT NULL DEFAULT 0, created_at DATETIME DEFAULT CURRENT_TIMESTAMP, saved "
       "INTEGER NOT NULL DEFAULT 0, expires_at INTEGER DEFAULT NULL);"
       "INSERT INTO clips (content, created_at) VALUES ('from the future', '2030-01-01 00:00:00');"
       "PRAGMA user_version = 9;",
       true},
      {"an extra required column",
       "CREATE TABLE clips (id INTEGER PRIMARY KEY AUTOINCREMENT, content TEXT NOT NULL, category TEXT NOT NULL "
       "DEFAULT 'text', pinned INTEGER NOT NULL DEFAULT 0, created_at DATETIME DEFAULT CURRENT_TIMESTAMP, saved "
       "INTEGER NOT NULL DEFAULT 0, expires_at INTEGER DEFAULT NULL, source TEXT NOT NULL);",
       false},
      {"another program's clips table", "CREATE TABLE clips (id INTEGER PRIMARY KEY, body BLOB, ts REAL);", false},
      {"another program's file", "CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT);", false},
      {"another program's settings table",
       "CREATE TABLE clips (id INTEGER PRIMARY KEY AUTOINCREMENT, content TEXT NOT NULL, category TEXT NOT NULL "
       "DEFAULT 'text', pinned INTEGER NOT NULL DEFAULT 0, created_at DATETIME DEFAULT CURRENT_TIMESTAMP);"
       "CREATE TABLE settings (name TEXT, data BLOB);",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state_.reset();
    fs::remove_all(paths_.data_dir);
    fs::create_directories(paths_.data_dir);
    // The RawDb temporary is destroyed at the end of this statement, closing its connection before
    // the bytes are read.
    RawDb(db_path()).exec(c.sql);
    const std::string before = file_bytes(db_path());
    auto result = open_raw();
    if (c.read_only) {
      auto* conn = std::get_if<database::Connection>(&result);
      ASSERT_NE(conn, nullptr);
      ASSERT_TRUE(conn->read_only());
      // A newer store reports NEWER_STORE_REASON and its read-only state cannot be regained,
      // unlike the disk-full case in the last test.
      EXPECT_EQ(conn->read_only()->reason, database::NEWER_STORE_REASON);
      EXPECT_FALSE(conn->read_only()->regainable);
      state_.emplace(std::move(*conn));
      EXPECT_TRUE(state_->status().read_only());
      {
        auto lock = state_->lock();
        auto rows = database::get_all_clips(lock);
        ASSERT_TRUE(rows.ok()) << rows.error();
        ASSERT_EQ(rows->size(), 1u);
        EXPECT_EQ(rows->front().content, "from the future");
        // Both a setting write and a clip write must fail on the read-only connection.
        EXPECT_FALSE(database::set_setting(lock, "clipboard_paused", "false").ok()) << "no write reaches it";
        EXPECT_FALSE(database::save_clip(lock, "x", "text").ok());
      }
      // The connection is dropped before the file is compared, so nothing is left open on it.
      state_.reset();
    } else {
      auto* failure = std::get_if<database::StartupFailure>(&result);
      ASSERT_NE(failure, nullptr);
      EXPECT_EQ(failure->message, database::MSG_OPEN);
      // The detail must name the file's path and say it was left unchanged.
      EXPECT_NE(failure->detail.find(db_path().string()), std::string::npos) << failure->detail;
      EXPECT_NE(failure->detail.find("left unchanged"), std::string::npos) << failure->detail;
    }
    EXPECT_EQ(file_bytes(db_path()), before) << "byte for byte";
    // Not even an empty write-ahead log may appear beside the file.
    EXPECT_FALSE(fs::exists(db_path().string() + "-wal"));
  }
}

// Another account's folder or files: refused with the path and the reason. Making files of
// another account needs root, which the CI runs as.
TEST_F(StoreTest, FolderOrFilesOfAnotherAccountAreRefused) {
  // Giving a file to another account needs chown, which only root may do.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another account";
  constexpr uid_t kNobody = 65534;
  struct Case {
    const char* name;
    const char* planted;  // relative to the data folder; "" for the folder itself
    mode_t mode;
    const char* message;
    const char* why;
  };
  const Case cases[] = {
      {"world-writable folder of another account", "", 0777, database::MSG_CREATE_DIR, "another account"},
      {"database of another account", "quorvel.db", 0666, database::MSG_OPEN, "another account"},
      {"log of another account", "quorvel.db-wal", 0600, database::MSG_OPEN, "another account"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state_.reset();
    fs::remove_all(paths_.data_dir);
    fs::create_directories(paths_.data_dir);
    // An empty planted name means the data folder itself is given away.
    const fs::path planted = *c.planted ? paths_.data_dir / c.planted : paths_.data_dir;
    // The planted file is created empty before its owner and mode are changed.
    if (*c.planted) std::ofstream(planted) << "";
    ASSERT_EQ(::chown(planted.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chmod(planted.c_str(), c.mode), 0);
    auto result = open_raw();
    auto* failure = std::get_if<database::StartupFailure>(&result);
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->message, c.message);
    EXPECT_NE(failure->detail.find(planted.string()), std::string::npos) << failure->detail;
    // The detail must contain both the planted path and the reason text in why.
    EXPECT_NE(failure->detail.find(c.why), std::string::npos) << failure->detail;
  }
}

}  // namespace
}  // namespace dbtest

namespace dbtest {
namespace {

TEST_F(StoreTest, RegainedWriteAccessWritesWhereOtherReadersSeeIt) {
  auto& db = open();
  add_clip("before");
  {
    auto lock = db.lock();
    // The store is marked read-only with regainable set, the form regain_write_access can undo.
    lock.mark_read_only(database::ReadOnly{"the disk is full", true});
  }
  EXPECT_TRUE(db.status().read_only());
  // Regaining must report success, after which the status is no longer read-only.
  ASSERT_TRUE(database::regain_write_access(db));
  EXPECT_FALSE(db.status().read_only());
  {
    auto lock = db.lock();
    ASSERT_TRUE(database::save_clip(lock, "after", "text").ok());
  }
  sqlite3* raw = nullptr;
  // A separate read-only connection opened straight on the file must see the new row, so the
  // regained connection writes to the same file other readers open.
  ASSERT_EQ(sqlite3_open_v2(db_path().c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(raw, "SELECT count(*) FROM clips WHERE content = 'after'", -1, &stmt, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(stmt, 0), 1) << "another connection sees the write";
  // The statement is finalized before the connection is closed.
  sqlite3_finalize(stmt);
  sqlite3_close(raw);
}

}  // namespace
}  // namespace dbtest
