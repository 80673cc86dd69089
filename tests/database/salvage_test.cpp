// A store found damaged at start, on real files: the damaged file kept aside byte for byte,
// what can still be read carried into a new store, and a notice that says where the old one is.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "database/wal.hpp"
#include "db_fixture.hpp"

namespace dbtest {
namespace {

std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string row_text(int i) {
  char head[16];
  std::snprintf(head, sizeof head, "row-%04d-", i);
  return head + std::string(900, 'r');
}

std::vector<fs::path> kept_files(const fs::path& dir) {
  std::vector<fs::path> kept;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename();
    if (name.rfind("quorvel-damaged-", 0) == 0 && name.size() > 3 && name.substr(name.size() - 3) == ".db")
      kept.push_back(entry.path());
  }
  return kept;
}

TEST_F(StoreTest, ADamagedStoreIsKeptAsideAndWhatCanBeReadIsCarriedIntoANewOne) {
  open();
  for (int i = 0; i < 300; ++i) add_clip(row_text(i));
  {
    auto lock = state().lock();
    ASSERT_TRUE(database::set_setting(lock, "universal_paste", "true").ok());
    database::close_log(lock);
  }
  state_.reset();

  // One page of rows in the middle overwritten with noise.
  std::string bytes = file_bytes(db_path());
  const auto at = bytes.find("row-0150-");
  ASSERT_NE(at, std::string::npos);
  const std::size_t page = at / 4096 * 4096;
  std::vector<int> lost;  // the rows on that page
  for (int i = 0; i < 300; ++i)
    if (bytes.substr(page, 4096).find(row_text(i).substr(0, 9)) != std::string::npos) lost.push_back(i);
  ASSERT_FALSE(lost.empty());
  std::mt19937 noise(7);
  for (std::size_t i = page; i < page + 4096; ++i) bytes[i] = static_cast<char>(noise());
  bytes[page] = '\xff';  // no kind of page
  std::ofstream(db_path(), std::ios::binary | std::ios::trunc) << bytes;

  open();
  const auto kept = kept_files(paths_.data_dir);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(file_bytes(kept[0]), bytes) << "kept as it was";
  const auto& notice = state().lock().connection().notice();
  ASSERT_TRUE(notice.has_value());
  EXPECT_NE(notice->find(kept[0].native()), std::string::npos) << *notice;

  // Every row of the other pages, the settings, and new copies stored and listed.
  const std::int64_t carried = count();
  EXPECT_EQ(carried, 300 - static_cast<std::int64_t>(lost.size()));
  EXPECT_NE(notice->find(std::to_string(carried) + " clips"), std::string::npos) << *notice;
  for (int i = 0; i < 300; ++i) {
    if (std::find(lost.begin(), lost.end(), i) == lost.end()) {
      EXPECT_EQ(count("content = '" + row_text(i) + "'"), 1) << row_text(i).substr(0, 9);
    }
  }
  {
    auto lock = state().lock();
    EXPECT_EQ(database::get_setting(lock, "universal_paste"), "true");
    ASSERT_TRUE(database::save_clip(lock, "copied after the repair", "text").ok());
    auto listed = database::get_all_clips(lock);
    ASSERT_TRUE(listed.ok()) << listed.error();
    ASSERT_FALSE(listed->empty());
    EXPECT_EQ(listed->front().content, "copied after the repair");
    EXPECT_EQ(listed->size(), static_cast<std::size_t>(carried + 1));
    auto check = database::Statement::prepare(lock, "PRAGMA integrity_check");
    ASSERT_TRUE(check.ok());
    ASSERT_EQ(check->step(), database::Statement::Step::Row);
    EXPECT_EQ(check->column_text(0), "ok");
  }

  // The next start finds the new store sound: nothing more is set aside.
  state_.reset();
  open();
  EXPECT_EQ(kept_files(paths_.data_dir).size(), 1u);
  EXPECT_FALSE(state().lock().connection().notice().has_value());
  EXPECT_EQ(count(), carried + 1);
}

}  // namespace
}  // namespace dbtest
