// quorvel-seed (builds made for tests): writes clips and settings into the store of a stopped
// program, with the store's own open sequence (schema, defaults, migration) first.
//   quorvel-seed < {"clips": [{"content", "category"?, "pinned"?, "saved"?, "created_at"?,
//                              "expires_at"?}], "settings": {"key": "value"}}
// The folder follows the program's rule ($XDG_DATA_HOME or $HOME/.local/share, then the
// identifier). Answers {"db": path, "ids": [...]} on standard output.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "config/build_settings.hpp"
#include "database/clips.hpp"
#include "database/open.hpp"
#include "database/settings.hpp"
#include "database/statement.hpp"

namespace {

// Prints to stderr and returns exit code 1, so callers can write return fail(...).
int fail(const std::string& what) {
  std::fprintf(stderr, "quorvel-seed: %s\n", what.c_str());
  return 1;
}

// Inserts one clip and returns its row id. A missing "content" makes at() throw, which main
// catches; category defaults to "text" and pinned and saved to false.
util::Result<std::int64_t> insert_clip(database::DbLock& lock, const nlohmann::json& clip) {
  const std::string content = clip.at("content").get<std::string>();
  const std::string category = clip.value("category", std::string("text"));
  const std::string created = clip.value("created_at", std::string());
  auto st = database::Statement::prepare(
      lock,
      "INSERT INTO clips (content, category, pinned, saved, expires_at, created_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, COALESCE(?6, CURRENT_TIMESTAMP))");
  if (!st) return util::err(st.error());
  auto& s = st.value();
  (void)s.bind_text(1, content);
  (void)s.bind_text(2, category);
  (void)s.bind_int64(3, clip.value("pinned", false) ? 1 : 0);
  (void)s.bind_int64(4, clip.value("saved", false) ? 1 : 0);
  // An absent or null expires_at is stored as NULL; any other value must be an integer, or get
  // throws.
  if (clip.contains("expires_at") && !clip["expires_at"].is_null())
    (void)s.bind_int64(5, clip["expires_at"].get<std::int64_t>());
  else
    (void)s.bind_null(5);
  // An empty created_at counts as absent, so the database fills in the time.
  if (created.empty()) (void)s.bind_null(6); else (void)s.bind_text(6, created);
  // The bind results are ignored; only the step result is checked.
  if (s.step() != database::Statement::Step::Done) return util::err("cannot insert a clip");
  return database::last_insert_rowid(lock);
}

}  // namespace

int main() {
  nlohmann::json input;
  try {
    // Reads all of standard input; a parse error becomes exit code 1 with the parser's message.
    input = nlohmann::json::parse(std::string(std::istreambuf_iterator<char>(std::cin), {}));
  } catch (const std::exception& e) {
    return fail(std::string("input is not JSON: ") + e.what());
  }
  auto opened = database::open_app_database(config::build::kIdentifier);
  // The variant holds either a startup failure or an open connection.
  if (auto* failure = std::get_if<database::StartupFailure>(&opened)) return fail(failure->text());
  database::DbState state(std::move(std::get<database::Connection>(opened)));
  // A single lock covers every insert and setting below.
  auto lock = state.lock();

  nlohmann::json ids = nlohmann::json::array();
  try {
    // Missing keys give an empty list or object; wrong types throw and are caught below.
    const nlohmann::json clips = input.value("clips", nlohmann::json::array());
    const nlohmann::json settings = input.value("settings", nlohmann::json::object());
    for (const auto& clip : clips) {
      auto id = insert_clip(lock, clip);
      if (!id) return fail(id.error());
      ids.push_back(id.value());
    }
    // Every setting value must be a JSON string, or get throws.
    for (const auto& [key, value] : settings.items()) {
      if (auto set = database::set_setting(lock, key, value.get<std::string>()); !set)
        return fail(set.error());
    }
  } catch (const std::exception& e) {
    return fail(std::string("bad input: ") + e.what());
  }
  auto dir = database::app_data_dir(config::build::kIdentifier);
  // The printed path is the data folder joined with the database file name, followed by the new
  // ids in input order.
  std::cout << nlohmann::json{{"db", (*dir / database::DB_FILE_NAME).string()}, {"ids", ids}}.dump() << "\n";
  return 0;
}
