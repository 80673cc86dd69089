// The store over months of use, on real files: the log folded back and emptied, freed pages
// given back, and a clear that leaves no copy of the cleared texts once another reader lets go.
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "database/wal.hpp"
#include "db_fixture.hpp"

namespace dbtest {
namespace {

constexpr std::uintmax_t kMiB = 1024 * 1024;

std::uintmax_t size_of(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Polls `done` until it holds or `limit` passes; its last answer.
bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class UpkeepTest : public StoreTest {
 public:
  using StoreTest::state;  // for the removal cases

 protected:
  fs::path wal_path() const { return db_path().string() + "-wal"; }

  // The names of the data folder's files that hold `needle`.
  std::vector<std::string> files_holding(const std::string& needle) const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(paths_.data_dir))
      if (file_bytes(entry.path()).find(needle) != std::string::npos) found.push_back(entry.path().filename());
    return found;
  }

  void save(const std::string& content) {
    auto lock = state().lock();
    auto saved = database::save_clip(lock, content, "text");
    ASSERT_TRUE(saved.ok()) << saved.error();
  }
};

TEST_F(UpkeepTest, TheLogIsFoldedBackWhileRunningAndEmptiedAtExitAndAtStart) {
  open();
  std::uintmax_t largest = 0;
  for (int i = 0; i < 2500; ++i) {
    save("copy " + std::to_string(i) + ": " + std::string(100 + i % 50, static_cast<char>('a' + i % 26)));
    largest = std::max(largest, size_of(wal_path()));
  }
  EXPECT_LT(largest, 8 * kMiB) << "the log while 2,500 copies are stored";
  EXPECT_EQ(count(), 2500);
  {
    auto lock = state().lock();
    database::close_log(lock);  // what a clean exit runs
  }
  EXPECT_LT(size_of(wal_path()), 1 * kMiB) << "after a clean exit";
  state_.reset();

  // A log that another writer never folded in: the next start empties it.
  RawDb other(db_path());
  other.exec("PRAGMA wal_autocheckpoint = 0");
  other.exec("CREATE TABLE IF NOT EXISTS filler (x)");
  for (int i = 0; i < 20; ++i) other.exec("INSERT INTO filler VALUES (randomblob(100000))");
  ASSERT_GT(size_of(wal_path()), 1 * kMiB);
  open();
  EXPECT_EQ(size_of(wal_path()), 0u) << "right after a start";
  EXPECT_EQ(count(), 2500);
}

TEST_F(UpkeepTest, FreedPagesGoBackToTheFileSystem) {
  using Remove = void (*)(UpkeepTest&);
  struct Case {
    const char* name;
    bool older_store;  // made by an older version, which kept no free pages apart
    Remove remove_all;
  };
  const Remove clear = [](UpkeepTest& t) {
    auto l = t.state().lock();
    ASSERT_TRUE(database::clear_all_clips(l).ok());
  };
  const Case cases[] = {
      {"clear", false, clear},
      {"clear, older store", true, clear},
      {"delete", false,
       [](UpkeepTest& t) {
         // The pages of rows deleted without the store's own delete go back at its next one.
         auto l = t.state().lock();
         ASSERT_TRUE(database::run_statement(l, "DELETE FROM clips WHERE id < 2000").ok());
         ASSERT_TRUE(database::delete_clip(l, 2000).ok());
       }},
      {"expiry purge", false,
       [](UpkeepTest& t) {
         auto l = t.state().lock();
         database::purge_expired_clips(l);
       }},
  };
  set_clock(2'000'000'000);
  const std::string text(2048, 'q');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state_.reset();
    fs::remove_all(paths_.data_dir);
    if (c.older_store) {
      fs::create_directories(paths_.data_dir);
      RawDb old(db_path());
      old.exec("CREATE TABLE clips (id INTEGER PRIMARY KEY AUTOINCREMENT, content TEXT NOT NULL, category TEXT NOT "
               "NULL DEFAULT 'text', pinned INTEGER NOT NULL DEFAULT 0, created_at DATETIME DEFAULT CURRENT_TIMESTAMP)");
      old.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
               "INSERT INTO clips (content) SELECT printf('%d ', i) || '" + text + "' FROM n");
    }
    open();
    exec("BEGIN");
    for (std::int64_t i = count() + 1; i <= 2000; ++i)
      add_clip(std::to_string(i) + " " + text, "text", "2026-01-01 00:00:00", 0, 1'000'000'000);
    exec("COMMIT");
    ASSERT_EQ(count(), 2000);
    ASSERT_GT(size_of(db_path()) + size_of(wal_path()), 4 * kMiB) << "the filled store";
    c.remove_all(*this);
    EXPECT_EQ(count(), 0);
    EXPECT_LT(size_of(db_path()), 4 * kMiB);
    EXPECT_LT(size_of(wal_path()), 4 * kMiB);
  }
}

TEST_F(UpkeepTest, AClearUnderAnotherReadersSnapshotLeavesNoCopyOnceItLetsGo) {
  const std::string marker = "cleared-secret-";
  for (int i = 0; i < 50; ++i) add_clip(marker + std::to_string(i) + std::string(3000, 'z'));
  {
    RawDb reader(db_path());
    reader.exec("BEGIN");
    reader.exec("SELECT count(*) FROM clips");  // holds its snapshot, and the log's copies with it
    {
      auto lock = state().lock();
      ASSERT_TRUE(database::clear_all_clips(lock).ok());
    }
    for (int i = 0; i < 20; ++i) save("a later copy " + std::to_string(i));
    reader.exec("COMMIT");
  }
  EXPECT_TRUE(wait_until([&] { return files_holding(marker).empty(); }))
      << "still in " << (files_holding(marker).empty() ? "" : files_holding(marker).front());
  EXPECT_EQ(count(), 20);
}

}  // namespace
}  // namespace dbtest
