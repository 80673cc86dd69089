/*
 * Tests opening the store on real files through the StoreTest fixture: first and repeated starts,
 * schema and default settings, waiting on another connection's lock, file modes, taking over an
 * older file from the temp folder, adding columns to a five-column clips table, settings
 * migration, fatal start-up failures and resolving the app data folder. Most tests call open(),
 * act, then reset state_ and open again to act as a restart. Small helpers read query rows as
 * text, list the data folder, write an older-layout store, and read file bytes and modes.
 * ScopedUmask changes the process umask, so its lifetime bounds the permission tests.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>
#include <vector>

#include "database/private_files.hpp"
#include "db_fixture.hpp"

namespace dbtest {
namespace {

using database::Statement;

// Runs sql under the state's lock and collects column 0 of every row. A failed prepare is reported
// through EXPECT_TRUE with the statement's error text.
std::vector<std::string> strings(database::DbState& state, const std::string& sql) {
  auto lock = state.lock();
  auto stmt = Statement::prepare(lock, sql);
  EXPECT_TRUE(stmt.ok()) << stmt.error();
  std::vector<std::string> out;
  while (stmt->step() == Statement::Step::Row) out.push_back(stmt->column_text(0).value_or("<not text>"));
  return out;
}

// The files of a data folder, without the log and its index that SQLite keeps beside the store.
std::vector<std::string> store_files(const fs::path& dir) {
  std::vector<std::string> names;
  for (auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename();
    // Names are compared exactly, so any other companion, such as a leftover -journal, would still
    // be listed and fail the "nothing left behind" checks.
    if (name != "quorvel.db-wal" && name != "quorvel.db-shm") names.push_back(name);
  }
  return names;
}

std::vector<std::string> settings_rows(database::DbState& state) {
  // Rows come back as "key=value" ordered by key, so expected vectors must be sorted, e.g.
  // "migrated_defaults_v2=true" before "shortcut=…" before "universal_paste=false".
  return strings(state, "SELECT key || '=' || value FROM settings ORDER BY key");
}

// An older file as an earlier version left it: clips with five columns.
void write_old_file(const fs::path& path, const std::string& settings_sql = "") {
  // settings_sql runs after the settings table is created, so callers can seed settings rows; by
  // default only the two clips and an empty settings table exist.
  RawDb raw(path);
  raw.exec(
      "CREATE TABLE clips (id INTEGER PRIMARY KEY AUTOINCREMENT, content TEXT NOT NULL,"
      " category TEXT NOT NULL DEFAULT 'text', pinned INTEGER NOT NULL DEFAULT 0,"
      " created_at DATETIME DEFAULT CURRENT_TIMESTAMP);"
      "INSERT INTO clips (content, pinned) VALUES ('old one', 1), ('old two', 0);"
      "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);" +
      settings_sql);
}

TEST_F(StoreTest, FirstStartCreatesFolderFileSchemaAndDefaults) {
  // Not even the data folder's parent exists, so open must create more than one level of folders.
  ASSERT_FALSE(fs::exists(paths_.data_dir.parent_path()));
  auto& db = open();
  EXPECT_TRUE(fs::is_directory(paths_.data_dir));
  EXPECT_TRUE(fs::is_regular_file(db_path()));

  EXPECT_EQ(settings_rows(db), (std::vector<std::string>{"migrated_defaults_v2=true", "shortcut=Control+Shift+KeyB",
                                                         "universal_paste=false"}));
  {
    auto lock = db.lock();
    ASSERT_TRUE(database::set_setting(lock, "clipboard_paused", "false").ok());  // start-up's pause reset
  }
  // clipboard_paused is not one of the three defaults, so it adds a fourth row.
  EXPECT_EQ(settings_rows(db).size(), 4u);

  auto objects = strings(db,
                         "SELECT type || ' ' || name FROM sqlite_master WHERE name IN ('clips', 'settings',"
                         " 'copy_history', 'daily_captures', 'idx_daily_captures_on') ORDER BY name");
  // Ordered by name, the index "idx_daily_captures_on" sorts after "daily_captures" and before
  // "settings".
  EXPECT_EQ(objects, (std::vector<std::string>{"table clips", "table copy_history", "table daily_captures",
                                               "index idx_daily_captures_on", "table settings"}));
  // Seven columns: the five of the older layout plus saved and expires_at.
  EXPECT_EQ(strings(db, "SELECT name || ' ' || type FROM pragma_table_info('clips') ORDER BY cid"),
            (std::vector<std::string>{"id INTEGER", "content TEXT", "category TEXT", "pinned INTEGER",
                                      "created_at DATETIME", "saved INTEGER", "expires_at INTEGER"}));
}

TEST_F(StoreTest, SecondStartChangesNothing) {
  open();
  add_clip("kept");
  state_.reset();
  auto& db = open();
  EXPECT_EQ(count(), 1);
  // Still three settings rows and seven columns after a restart, so a second open neither re-adds
  // defaults nor alters the clips table.
  EXPECT_EQ(settings_rows(db).size(), 3u);
  EXPECT_EQ(strings(db, "SELECT name FROM pragma_table_info('clips')").size(), 7u);
}

TEST_F(StoreTest, WritesWaitForAnotherProcessLock) {
  auto& db = open();
  RawDb other(db_path());
  // Another connection holds an exclusive transaction for about 300 ms, so set_setting meets a
  // locked file and must wait for it rather than fail.
  other.exec("BEGIN EXCLUSIVE");
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    other.exec("COMMIT");
  });
  auto lock = db.lock();
  auto r = database::set_setting(lock, "notch_island", "false");  // busy without a timeout
  // Joined before the check so the other connection's COMMIT has run and the thread no longer
  // touches `other`.
  release.join();
  EXPECT_TRUE(r.ok()) << r.error();
}

TEST_F(StoreTest, OpenSwitchesOnExtendedResultCodes) {
  auto lock = open().lock();
  EXPECT_FALSE(database::exec(lock, "INSERT INTO clips (content) VALUES (NULL)").ok());
  // A NOT NULL violation reports SQLITE_CONSTRAINT_NOTNULL only when extended result codes are
  // enabled on the connection; otherwise sqlite3_errcode would return plain SQLITE_CONSTRAINT.
  EXPECT_EQ(sqlite3_errcode(lock.handle()), SQLITE_CONSTRAINT_NOTNULL);
}

std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  // lstat reports a symlink's own mode, not its target's.
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  // Keeps the permission bits plus setuid, setgid and sticky, dropping the file-type bits, so
  // results compare directly with values such as 0600.
  return st.st_mode & 07777;
}

// Sets the process umask for the life of the object.
class ScopedUmask {
 public:
  // umask returns the previous mask, which the destructor puts back.
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

TEST_F(StoreTest, HistoryIsTheUsersAloneUnderTheUsualUmask) {
  // Under 022 a plain create gives 0755 folders and 0644 files, so seeing 0700 and 0600 shows the
  // store sets these modes itself.
  ScopedUmask mask(022);
  {
    SCOPED_TRACE("first start");
    auto& db = open();
    EXPECT_EQ(mode_of(paths_.data_dir), 0700u);
    EXPECT_EQ(mode_of(db_path()), 0600u);
    // The write creates SQLite's -wal and -shm companions so their modes can be checked.
    exec("BEGIN; INSERT INTO clips (content) VALUES ('a password');");
    exec("COMMIT");
    EXPECT_EQ(mode_of(db_path().string() + "-wal"), 0600u) << "the log SQLite makes";
    EXPECT_EQ(mode_of(db_path().string() + "-shm"), 0600u);
    (void)db;
  }
  {
    SCOPED_TRACE("files an earlier version left open to everyone");
    state_.reset();
    // Widens the folder, the store and three empty companions to modes an earlier version could
    // have left; the next open must tighten all of them.
    ASSERT_EQ(::chmod(paths_.data_dir.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(db_path().c_str(), 0644), 0);
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
      std::ofstream(db_path().string() + suffix);
      ASSERT_EQ(::chmod((db_path().string() + suffix).c_str(), 0644), 0);
    }
    open();
    EXPECT_EQ(mode_of(paths_.data_dir), 0700u);
    EXPECT_EQ(mode_of(db_path()), 0600u);
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
      const fs::path companion = db_path().string() + suffix;
      // A companion may be gone after open, so only those still present are checked.
      if (fs::exists(companion)) { EXPECT_EQ(mode_of(companion), 0600u) << suffix; }
    }
    // The row written in the first block survived the reopen.
    EXPECT_EQ(count(), 1);
  }
  {
    SCOPED_TRACE("a link in place of a companion file is not followed");
    state_.reset();
    const fs::path target = root_ / "elsewhere";
    std::ofstream(target) << "x";
    ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
    fs::remove(db_path().string() + "-wal");
    // The -wal companion is replaced by a link to a 0644 file; make_private_files must report a
    // problem, and the target's unchanged mode shows chmod did not go through the link.
    fs::create_symlink(target, db_path().string() + "-wal");
    EXPECT_NE(database::make_private_files(db_path()), "") << "refused, not followed";
    EXPECT_EQ(mode_of(target), 0644u);
  }
}

TEST_F(StoreTest, OlderFileInTempFolderIsCopiedPrivateAndLeftUnchanged) {
  ScopedUmask mask(022);
  // The older file is written into the temp folder, and its bytes and 0640 mode are recorded to
  // prove open only reads it.
  write_old_file(old_path());
  ASSERT_EQ(::chmod(old_path().c_str(), 0640), 0);
  const std::string before = file_bytes(old_path());
  auto& db = open();
  EXPECT_EQ(strings(db, "SELECT content || ' ' || saved || ' ' || ifnull(expires_at, 'null') FROM clips ORDER BY id"),
            (std::vector<std::string>{"old one 0 null", "old two 0 null"}));
  EXPECT_EQ(file_bytes(old_path()), before);
  EXPECT_EQ(mode_of(db_path()), 0600u);
  EXPECT_EQ(mode_of(old_path()), 0640u);
  EXPECT_EQ(store_files(paths_.data_dir), std::vector<std::string>{"quorvel.db"}) << "nothing left behind";
}

// prepare builds one kind of unacceptable older file at old_path, using `elsewhere` when it needs
// a second file, such as a symlink target.
struct TakeOverCase {
  const char* name;
  void (*prepare)(const fs::path& old_path, const fs::path& elsewhere);
};

const TakeOverCase kRefused[] = {
    {"symlink to a database", [](const fs::path& old, const fs::path& elsewhere) {
       write_old_file(elsewhere);
       fs::create_symlink(elsewhere, old);
     }},
    {"not a SQLite file", [](const fs::path& old, const fs::path&) { std::ofstream(old) << "not a database at all"; }},
    {"group-writable", [](const fs::path& old, const fs::path&) {
       write_old_file(old);
       ::chmod(old.c_str(), 0660);
     }},
    {"world-writable", [](const fs::path& old, const fs::path&) {
       write_old_file(old);
       ::chmod(old.c_str(), 0606);
     }},
    {"a directory", [](const fs::path& old, const fs::path&) { fs::create_directory(old); }},
    {"owned by another user", [](const fs::path& old, const fs::path&) {
       write_old_file(old);
       // chown to another uid needs root; for other users the loop skips this case, because the
       // file would otherwise be the user's own.
       if (::geteuid() == 0) (void)::chown(old.c_str(), 65534, 65534);
     }},
};

TEST_F(StoreTest, UntrustedOlderFileIsNotTakenOver) {
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "owned by another user" && ::geteuid() != 0) continue;  // needs chown
    // Each case starts with no data folder and an empty temp folder, so no earlier case's store is
    // reopened.
    fs::remove_all(paths_.data_dir);
    fs::remove_all(paths_.temp_dir);
    fs::create_directories(paths_.temp_dir);
    c.prepare(old_path(), root_ / "elsewhere.db");
    state_.reset();
    open();
    // A refused file yields a new, empty store.
    EXPECT_EQ(count(), 0);
    // symlink_status counts a link as existing, so this checks the older file was left in place
    // rather than moved or deleted.
    EXPECT_TRUE(fs::exists(fs::symlink_status(old_path())));
    EXPECT_EQ(store_files(paths_.data_dir), std::vector<std::string>{"quorvel.db"});
    // Removes the link target so the next case starts without it.
    fs::remove(root_ / "elsewhere.db");
  }
}

TEST_F(StoreTest, FileInDataFolderWinsOverOlderFile) {
  open();
  add_clip("current");
  state_.reset();
  write_old_file(old_path());
  auto& db = open();
  // Only the data folder's row is seen; the older file in the temp folder is ignored once a store
  // exists.
  EXPECT_EQ(strings(db, "SELECT content FROM clips"), (std::vector<std::string>{"current"}));
}

TEST_F(StoreTest, FiveColumnTableGainsSavedAndExpiresAt) {
  fs::create_directories(paths_.data_dir);
  // The older layout is written straight into the data folder, so the columns are added in place
  // and existing pinned values keep their values.
  write_old_file(db_path());
  auto& db = open();
  EXPECT_EQ(strings(db, "SELECT name FROM pragma_table_info('clips') ORDER BY cid"),
            (std::vector<std::string>{"id", "content", "category", "pinned", "created_at", "saved", "expires_at"}));
  EXPECT_EQ(strings(db, "SELECT content || ' ' || pinned || ' ' || saved || ' ' || ifnull(expires_at, 'null')"
                        " FROM clips ORDER BY id"),
            (std::vector<std::string>{"old one 1 0 null", "old two 0 0 null"}));
}

struct MigrationCase {
  const char* name;
  // SQL appended by write_old_file; `after` is the sorted settings rows expected once open has
  // run.
  const char* stored;  // settings rows before the start
  std::vector<std::string> after;
};

TEST_F(StoreTest, SettingsMigration) {
  // Traced from the cases: without the v2 marker, open writes it, deletes a v3 marker, and adds
  // the default shortcut only when neither a shortcut nor a v3 marker is present; with v2 already
  // there, nothing is migrated, so a missing shortcut stays missing and a v3 marker stays.
  // universal_paste=false is added when absent and an existing true is kept.
  const MigrationCase cases[] = {
      {"no marker, nothing stored", "",
       {"migrated_defaults_v2=true", "shortcut=Control+Shift+KeyB", "universal_paste=false"}},
      {"no marker, user shortcut kept", "INSERT INTO settings VALUES ('shortcut', 'Alt+KeyX');",
       {"migrated_defaults_v2=true", "shortcut=Alt+KeyX", "universal_paste=false"}},
      {"only v3: marker deleted, no shortcut added", "INSERT INTO settings VALUES ('migrated_defaults_v3', 'x');",
       {"migrated_defaults_v2=true", "universal_paste=false"}},
      {"only v3, shortcut kept",
       "INSERT INTO settings VALUES ('migrated_defaults_v3', 'x'), ('shortcut', 'Alt+KeyX');",
       {"migrated_defaults_v2=true", "shortcut=Alt+KeyX", "universal_paste=false"}},
      {"v2: deleted shortcut stays deleted", "INSERT INTO settings VALUES ('migrated_defaults_v2', 'true');",
       {"migrated_defaults_v2=true", "universal_paste=false"}},
      {"v2 with v3: nothing migrated",
       "INSERT INTO settings VALUES ('migrated_defaults_v2', 'true'), ('migrated_defaults_v3', 'x'),"
       " ('shortcut', 'Alt+KeyX');",
       {"migrated_defaults_v2=true", "migrated_defaults_v3=x", "shortcut=Alt+KeyX", "universal_paste=false"}},
      {"universal_paste true survives",
       "INSERT INTO settings VALUES ('migrated_defaults_v2', 'true'), ('universal_paste', 'true');",
       {"migrated_defaults_v2=true", "universal_paste=true"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state_.reset();
    fs::remove_all(paths_.data_dir);
    fs::create_directories(paths_.data_dir);
    write_old_file(db_path(), c.stored);
    auto& db = open();
    EXPECT_EQ(settings_rows(db), c.after);
    state_.reset();
    // The same rows after a second start show the migration changes nothing once it has run.
    EXPECT_EQ(settings_rows(open()), c.after) << "second start";
  }
}

TEST_F(StoreTest, FatalStartupFailures) {
  struct Case {
    const char* name;
    void (*prepare)(const database::OpenPaths&);
    const char* message;
  };
  const Case cases[] = {
      {"data folder is a file",
       [](const database::OpenPaths& p) {
         fs::create_directories(p.data_dir.parent_path());
         std::ofstream(p.data_dir) << "x";
       },
       database::MSG_CREATE_DIR},
      {"parent of the data folder is a file",
       [](const database::OpenPaths& p) {
         fs::create_directories(p.data_dir.parent_path().parent_path());
         std::ofstream(p.data_dir.parent_path()) << "x";
       },
       database::MSG_CREATE_DIR},
      {"database path is a directory",
       [](const database::OpenPaths& p) { fs::create_directories(p.data_dir / "quorvel.db"); },
       database::MSG_OPEN},
      {"file is not a database",
       [](const database::OpenPaths& p) {
         fs::create_directories(p.data_dir);
         // 4096 bytes of 'z' lack SQLite's header; open itself gets past the file, and the failure
         // shows up at table creation, hence MSG_CREATE_TABLES.
         std::ofstream(p.data_dir / "quorvel.db") << std::string(4096, 'z');
       },
       database::MSG_CREATE_TABLES},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears whatever the previous case built under root_/"data".
    fs::remove_all(root_ / "data");
    c.prepare(paths_);
    auto result = open_raw();
    auto* failure = std::get_if<database::StartupFailure>(&result);
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->message, c.message);
    EXPECT_FALSE(failure->detail.empty());
    // text() joins message and detail with ": " when detail is not empty.
    EXPECT_EQ(failure->text(), std::string(c.message) + ": " + failure->detail);
  }
}

TEST(StartupFailureText, DetailIsJoinedWithColon) {
  EXPECT_EQ((database::StartupFailure{"failed to create tables", "file is not a database"}.text()),
            "failed to create tables: file is not a database");
  // An empty detail leaves the message alone, with no trailing colon.
  EXPECT_EQ((database::StartupFailure{"failed to resolve app data directory", ""}.text()),
            "failed to resolve app data directory");
}

TEST(AppDataDir, ResolvesFromXdgThenHome) {
  struct Case {
    const char* identifier;
    const char* xdg;
    const char* home;
    std::optional<std::string> expected;
  };
  // Traced from the cases: an absolute, non-empty XDG path is used directly; an unset, empty or
  // relative one falls back to HOME/.local/share; an unset or relative HOME then gives no folder;
  // an identifier that is empty, "..", or contains a slash gives no folder at all.
  const Case cases[] = {
      {"org.quorvel.app", "/x/data", "/home/u", "/x/data/org.quorvel.app"},
      {"org.quorvel.app", nullptr, "/home/u", "/home/u/.local/share/org.quorvel.app"},
      {"org.quorvel.app", "", "/home/u", "/home/u/.local/share/org.quorvel.app"},
      {"org.quorvel.app", "relative/data", "/home/u", "/home/u/.local/share/org.quorvel.app"},
      {"org.quorvel.app", nullptr, nullptr, std::nullopt},
      {"org.quorvel.app", nullptr, "relative", std::nullopt},
      {"", "/x/data", "/home/u", std::nullopt},
      {"..", "/x/data", "/home/u", std::nullopt},
      {"a/b", "/x/data", "/home/u", std::nullopt},
  };
  for (const auto& c : cases) {
    // A null xdg or home is shown as "unset" in the trace.
    SCOPED_TRACE(std::string(c.identifier) + " xdg=" + (c.xdg ? c.xdg : "unset") + " home=" + (c.home ? c.home : "unset"));
    auto dir = database::app_data_dir(c.identifier, c.xdg, c.home);
    if (c.expected) {
      ASSERT_TRUE(dir.has_value());
      EXPECT_EQ(dir->string(), *c.expected);
    } else {
      EXPECT_FALSE(dir.has_value());
    }
  }
}

}  // namespace
}  // namespace dbtest
