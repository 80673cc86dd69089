/*
 * Gives each capture test its own store in a new temporary folder, plus a manual clock, a
 * simulated clipboard and sinks that log each call in order. CaptureTest builds its members in
 * declaration order: the folder and the clock come before the store opened with them, and the
 * capture memories come before the sinks that point at them. Each logged call takes a snapshot of
 * LAST_WATCHER_TEXT. clips() and clip_ids() read the table back in id order, so tests can check
 * what was stored and in what sequence.
 */
#pragma once
// Shared set-up of the capture tests: fresh capture memories, a store in a temporary
// folder, a manual clock, the simulated clipboard and sinks that record what they are told.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "clipboard/capture_state.hpp"
#include "clipboard/image_data.hpp"
#include "clipboard/watcher.hpp"
#include "database/store.hpp"
#include "platform/sim/manual_clock.hpp"
#include "platform/sim/sim_pasteboard.hpp"
#include "support/image_fixtures.hpp"

namespace capture_test {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

// Sequence numbers and the image hash go to 0, texts to "", optional times and hashes to nullopt,
// flags to false, and ABSORB_REQUESTED_AT to -1.
inline void reset_capture_state(clipboard::CaptureState& c) {
  c.LAST_WATCHER_SEQ.set(0);
  c.DELETED_AT_SEQ.set(0);
  c.LAST_WATCHER_TEXT.set("");
  c.LAST_WATCHER_IMG_HASH.set(0);
  c.LAST_COPIED_BY_APP.set("");
  c.LAST_COPIED_IMAGE_HASH.set(std::nullopt);
  c.LAST_DELETED_HASH.set(std::nullopt);
  c.LAST_TEXT_SAVE_TIME.set(std::nullopt);
  c.LAST_IMG_SAVE_TIME.set(std::nullopt);
  c.IMAGE_NAME_WAIT_START.set(std::nullopt);
  c.CLIPBOARD_PAUSED = false;
  c.PASTE_IN_PROGRESS = false;
  c.QUEUE_PASTE_ACTIVE = false;
  c.ABSORB_REQUESTED_AT = -1;
}

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/quorvel-capture-XXXXXX";
    // mkdtemp fills in the XXXXXX of tmpl in place.
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload means cleanup never throws from the destructor.
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// One recorded call to the sinks; `row_id` is the last insert id seen under the lock.
struct Call {
  std::string what;
  std::string arg;
  std::int64_t row_id = 0;
  std::string watcher_text;  // LAST_WATCHER_TEXT at the time of the call
};

class RecordingSinks final : public clipboard::CaptureSinks {
 public:
  // `capture`: whose LAST_WATCHER_TEXT each call records; none records "".
  explicit RecordingSinks(const clipboard::CaptureState* capture = nullptr) : capture_(capture) {}
  void emit(std::string_view event) override { add("emit", std::string(event)); }
  void announce_copy(database::DbLock& lock, const std::string& category, const std::string& text) override {
    // Records the row id visible under the lock, so a test can see which insert the announcement
    // followed.
    add("announce_copy", category + ":" + text, database::last_insert_rowid(lock));
  }
  std::optional<std::string> announce_image(const clipboard::ClipboardImage& image) override {
    add("announce_image", std::to_string(image.width) + "x" + std::to_string(image.height));
    // Always gives "thumb", so tests can check that image_saved receives it.
    return "thumb";
  }
  void image_saved(database::DbLock& lock, const clipboard::ClipboardImage&,
                   const std::optional<std::string>& thumb) override {
    add("image_saved", thumb.value_or("none"), database::last_insert_rowid(lock));
  }
  void handle_new_copy(const std::string& text) override { add("handle_new_copy", text); }

  std::vector<Call> calls;
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    // emit calls are listed by their event name and others by method name. Example: emit("x") then
    // handle_new_copy gives {"x", "handle_new_copy"}.
    for (const auto& c : calls) out.push_back(c.what == "emit" ? c.arg : c.what);
    return out;
  }

 private:
  void add(std::string what, std::string arg, std::int64_t row = 0) {
    calls.push_back({std::move(what), std::move(arg), row, capture_ ? capture_->LAST_WATCHER_TEXT.get() : ""});
  }

  const clipboard::CaptureState* capture_;
};

inline database::DbState open_store(const fs::path& dir, util::Clock& clock) {
  auto opened = database::open_database({dir / "data", dir / "tmp"}, clock);
  if (auto* failure = std::get_if<database::StartupFailure>(&opened)) {
    // ADD_FAILURE does not return, so the std::get below then throws and the test fails while
    // being set up.
    ADD_FAILURE() << failure->text();
  }
  return database::DbState(std::get<database::Connection>(std::move(opened)));
}

inline Bytes solid_rgba(std::uint32_t w, std::uint32_t h, unsigned char seed) {
  Bytes b(static_cast<std::size_t>(w) * h * 4);
  // Byte i is seed + 7·i modulo 256. Example: seed 1 gives 1, 8, 15, 22, …, so different seeds
  // give different images.
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<unsigned char>(seed + i * 7);
  return b;
}

inline Bytes png_of(std::uint32_t w, std::uint32_t h, unsigned char seed) {
  return fixtures::rgba_png(w, h, solid_rgba(w, h, seed));
}

inline Bytes tiff_of(std::uint32_t w, std::uint32_t h, unsigned char seed) {
  fixtures::TiffImage spec;
  // Four samples per pixel, the fourth marked as unassociated alpha.
  spec.width = w, spec.height = h, spec.spp = 4, spec.extra = EXTRASAMPLE_UNASSALPHA;
  spec.samples = solid_rgba(w, h, seed);
  return fixtures::tiff_file(spec);
}

class CaptureTest : public ::testing::Test {
 protected:
  void reset_capture_state() { capture_test::reset_capture_state(capture); }

  // Clips as [content, category], oldest first.
  std::vector<std::pair<std::string, std::string>> clips() {
    auto lock = db.lock();
    std::vector<std::pair<std::string, std::string>> out;
    sqlite3* h = lock.handle();
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(h, "SELECT content, category FROM clips ORDER BY id", -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW) {
      // Content is read with its byte length, so embedded NULs are kept; category is read as a C
      // string.
      out.emplace_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)),
                                   static_cast<std::size_t>(sqlite3_column_bytes(s, 0))),
                       reinterpret_cast<const char*>(sqlite3_column_text(s, 1)));
    }
    sqlite3_finalize(s);
    return out;
  }

  // Row ids, oldest first.
  std::vector<std::int64_t> clip_ids() {
    std::vector<std::int64_t> ids;
    auto lock = db.lock();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(lock.handle(), "SELECT id FROM clips ORDER BY id", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(st, 0));
    sqlite3_finalize(st);
    return ids;
  }

  void exec(const char* sql) {
    auto lock = db.lock();
    // ASSERT in a void helper ends only the helper, not the calling test.
    ASSERT_EQ(sqlite3_exec(lock.handle(), sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  }

  void set_universal_paste(bool on) {
    auto lock = db.lock();
    ASSERT_TRUE(database::set_setting(lock, "universal_paste", on ? "true" : "false").ok());
  }

  // Order matters: dir and clock must exist before db is opened with them, and capture before
  // sinks, which points at it.
  TempDir dir;
  platform::sim::ManualClock clock;
  platform::sim::SimPasteboard pasteboard;
  clipboard::CaptureState capture;
  RecordingSinks sinks{&capture};
  database::DbState db = open_store(dir.path(), clock);
  std::optional<std::string> home = (dir.path() / "home").string();
};

}  // namespace capture_test
