/*
 * Backs the notch data commands with queries on the clip store. Each function holds the store's
 * lock for its whole run; notch_copy_clip holds it only for the read. They step prepared
 * statements and build ordered JSON records, skipping rows whose columns cannot be read instead of
 * failing the list. Listing the timers first deletes expired clips and tells every window when any
 * went. Copying a clip back prefers copy_stored_png for PNG data URLs and falls back to copy_clip.
 */
#include "notch/data_commands.hpp"

#include <sqlite3.h>

#include <string>
#include <vector>

#include "app/copy_back.hpp"
#include "app/events.hpp"
#include "app/shortcuts/paste_queue.hpp"
#include "clipboard/capture_state.hpp"
#include "clipboard/image_data.hpp"
#include "database/clips.hpp"
#include "database/settings.hpp"
#include "database/statement.hpp"
#include "notch/preview.hpp"

namespace notch {

namespace {

std::int64_t now_seconds(database::DbLock& lock) {
  const auto s = lock.clock().wall_seconds();
  // A clock before the epoch is clamped to 0, so the purge and timer queries never compare against
  // a negative time.
  return s < 0 ? 0 : s;
}

// Rows deleted by the expiry purge; none when it failed.
std::optional<int> purge_expired(database::DbLock& lock) {
  auto stmt = database::Statement::prepare(lock, PURGE_EXPIRED_SQL);
  if (!stmt) return std::nullopt;
  if (!stmt->bind_int64(1, now_seconds(lock)) || !stmt->run()) return std::nullopt;
  // sqlite3_changes on this connection reports the rows removed by the DELETE that has just run,
  // so it must be read before another statement runs.
  return sqlite3_changes(lock.handle());
}

util::Result<database::Statement> prepare_with(database::DbLock& lock, const char* sql, std::int64_t p1,
                                               std::int64_t p2) {
  auto stmt = database::Statement::prepare(lock, sql);
  // The failed result is returned as it is, carrying the prepare error.
  if (!stmt) return stmt;
  if (auto b = stmt->bind_int64(1, p1); !b) return util::err(b.error());
  if (auto b = stmt->bind_int64(2, p2); !b) return util::err(b.error());
  return stmt;
}

// The id, category and preview columns every notch list starts with; none when unreadable.
std::optional<nlohmann::ordered_json> listed_clip(const database::Statement& row) {
  auto id = row.column_int64(0);
  auto category = row.column_text(1);
  auto preview = row.column_text(2);
  if (!id || !category || !preview) return std::nullopt;
  nlohmann::ordered_json j;
  j["id"] = *id;
  j["category"] = *category;
  // SQL's substr already cut the text to NOTCH_PREVIEW_CHARS before trimmed_preview runs; image
  // rows arrive as an empty preview.
  j["preview"] = trimmed_preview(*preview, NOTCH_PREVIEW_CHARS);
  return j;
}

bool is_png(const std::vector<unsigned char>& bytes) {
  // Only the first four bytes are checked, and anything shorter than four bytes is never taken as
  // PNG.
  return bytes.size() >= 4 && bytes[0] == 0x89 && bytes[1] == 0x50 && bytes[2] == 0x4E && bytes[3] == 0x47;
}

}  // namespace

util::Result<nlohmann::ordered_json> get_notch_timers(shell::App& app, database::DbState& db) {
  auto lock = db.lock();
  auto purged = purge_expired(lock);
  // Only a purge that removed rows is announced. A failed purge is ignored, and the list is still
  // built.
  if (purged && *purged > 0) (void)app.emit(app::events::CLIPS_CHANGED, nullptr);

  // ?1 is the preview length and ?2 is now. Each row's position is 1 plus the number of clips
  // newer by created_at, with ties broken by id, so the newest clip is 1.
  auto stmt = prepare_with(lock, TIMER_LIST_SQL, static_cast<std::int64_t>(NOTCH_PREVIEW_CHARS), now_seconds(lock));
  if (!stmt) return util::err(stmt.error());
  auto list = nlohmann::ordered_json::array();
  while (stmt->step() == database::Statement::Step::Row) {
    auto timer = listed_clip(*stmt);
    auto expires = stmt->column_int64(3);
    auto position = stmt->column_int64(4);
    if (!timer || !expires || !position) continue;
    (*timer)["expiresAt"] = *expires;
    (*timer)["position"] = *position;
    list.push_back(std::move(*timer));
  }
  return list;
}

util::Result<nlohmann::ordered_json> get_notch_snapshot(database::DbState& db, const clipboard::CaptureState& capture) {
  auto lock = db.lock();
  const auto stats = database::clip_stats(lock);
  // ?1 is the preview length and ?2 is the limit of 4; rows come newest first.
  auto stmt = prepare_with(lock, RECENT_CLIPS_SQL, static_cast<std::int64_t>(NOTCH_PREVIEW_CHARS), NOTCH_RECENT_LIMIT);
  if (!stmt) return util::err(stmt.error());
  auto recents = nlohmann::ordered_json::array();
  while (stmt->step() == database::Statement::Step::Row) {
    auto clip = listed_clip(*stmt);
    auto pinned = stmt->column_int64(3);
    // Unreadable rows are skipped before a position is assigned, so positions count only the kept
    // rows from 1: with the second of four rows unreadable, the other three get 1, 2 and 3.
    if (!clip || !pinned) continue;
    (*clip)["pinned"] = *pinned != 0;
    (*clip)["position"] = recents.size() + 1;
    recents.push_back(std::move(*clip));
  }
  nlohmann::ordered_json snapshot;
  snapshot["recents"] = std::move(recents);
  snapshot["total"] = stats.total;
  snapshot["today"] = stats.today;
  // Only a stored value equal to "true" turns universalPaste on; any other value reads as false.
  snapshot["universalPaste"] = database::get_setting(lock, "universal_paste") == "true";
  snapshot["paused"] = capture.CLIPBOARD_PAUSED.load();
  return snapshot;
}

nlohmann::ordered_json get_notch_queue(shell::App& app) {
  const auto queued = app::queue_items(app);
  auto items = nlohmann::ordered_json::array();
  // At most NOTCH_QUEUE_ITEMS are listed, while len reports the whole queue: 12 queued items give
  // 8 items and len 12.
  for (std::size_t i = 0; i < queued.size() && i < NOTCH_QUEUE_ITEMS; ++i)
    items.push_back(trimmed_preview(queued[i], QUEUE_PREVIEW_CHARS));
  nlohmann::ordered_json q;
  q["items"] = std::move(items);
  q["len"] = queued.size();
  return q;
}

util::Result<void> notch_copy_clip(shell::App& app, database::DbState& db, std::int64_t id) {
  // content starts as an error so it can be assigned inside the block. The block releases the lock
  // before the clipboard is touched.
  util::Result<std::string> content = util::err("");
  {
    auto lock = db.lock();
    content = database::get_clip_content(lock, id);
  }
  if (!content) return util::err(content.error());
  if (clipboard::is_image_data_url(*content)) {
    auto bytes = clipboard::decode_image_data_url(*content);
    // A data URL that fails to decode, is not PNG, or is refused by copy_stored_png falls through
    // to copy_clip with the data URL text.
    if (bytes && is_png(*bytes) && app::copy_stored_png(app, *bytes)) return {};
  }
  return app::copy_clip(app, *content);
}

}  // namespace notch
