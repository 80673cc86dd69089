/*
 * Reads and changes the clips table through SQLite statements run under a DbLock. A list purges
 * expired rows and selects at most CLIP_LIST_LIMIT rows, pinned first. For a long text it reads
 * only the first LIST_TEXT_LIMIT bytes through a blob handle, and it keeps the whole length in a
 * small shared cache so later lists do not count it again. Deletions call forget_deleted; the
 * other writes are single statements whose failures return as errors.
 */
#include "database/clips.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "database/local_day.hpp"
#include "database/wal.hpp"
#include "util/unicode.hpp"

namespace database {
namespace {

// Header-only tests (typeof and octet_length do not read the value), so a long text is
// never loaded by the list statement itself.
const std::string kLongText = "(category <> 'image' AND typeof(content) = 'text' AND octet_length(content) > " +
                              std::to_string(LIST_TEXT_LIMIT) + ")";

// Column 7 is 1 for a long text, and column 1 is then NULL. The where text must end with a space,
// and the string ends in LIMIT so that the caller appends the limit placeholder.
std::string list_sql(const char* where) {
  return "SELECT id, CASE WHEN " + kLongText + " THEN NULL ELSE " + LIST_CONTENT_EXPR +
         " END, category, created_at, pinned, saved, expires_at, " + kLongText + " FROM clips " + where +
         "ORDER BY pinned DESC, created_at DESC LIMIT ";
}

// utf16_length counts the whole text, not only head.
struct TextHead {
  std::string head;
  std::int64_t utf16_length = 0;
};

// Whole lengths of the long texts listed lately, so that the next list reads only their first
// part. A row's text never changes under its id (ids are not reused) except by
// replace_clip_content, whose texts are ASCII data URLs: the byte size in the key covers it.
class KnownLengths {
 public:
  // Matches only on the same connection, row id and current byte size, so a row rewritten with
  // another size misses.
  std::optional<std::int64_t> find(sqlite3* db, std::int64_t id, int bytes) {
    std::lock_guard lock(mutex_);
    for (const auto& e : entries_)
      if (e.db == db && e.id == id && e.bytes == bytes) return e.utf16_length;
    return std::nullopt;
  }
  void add(sqlite3* db, std::int64_t id, int bytes, std::int64_t utf16_length) {
    std::lock_guard lock(mutex_);
    // Keeps at most 32 lengths; when it is full, the entry added earliest is dropped first.
    if (entries_.size() >= kMost) entries_.erase(entries_.begin());
    entries_.push_back({db, id, bytes, utf16_length});
  }

 private:
  static constexpr std::size_t kMost = 32;
  struct Entry {
    sqlite3* db;
    std::int64_t id;
    int bytes;
    std::int64_t utf16_length;
  };
  std::mutex mutex_;
  std::vector<Entry> entries_;
};

KnownLengths& known_lengths() {
  // One cache serves every connection and thread, and its mutex guards each lookup and insert.
  static KnownLengths lengths;
  return lengths;
}

// The first LIST_TEXT_LIMIT bytes of a long text, cut on a character boundary, and the whole
// text's length (counted through the blob in pieces the first time); none when it cannot be
// read or its first part is not valid UTF-8.
std::optional<TextHead> read_text_head(DbLock& lock, std::int64_t id) {
  sqlite3_blob* blob = nullptr;
  if (sqlite3_blob_open(lock.handle(), "main", "clips", "content", id, 0, &blob) != SQLITE_OK) {
    // Closing a null handle does nothing in SQLite, so this close also covers an open that failed
    // before it made a handle.
    sqlite3_blob_close(blob);
    return std::nullopt;
  }
  const int total = sqlite3_blob_bytes(blob);
  const auto known = known_lengths().find(lock.handle(), id, total);
  // Reads in 1 MiB pieces: a 3 MiB text with no cached length takes three reads, while one with a
  // cached length takes only the first.
  constexpr int kPiece = 1 << 20;
  std::string piece;
  std::optional<TextHead> out = TextHead{};
  for (int at = 0; at < total && out; at += kPiece) {
    piece.resize(static_cast<std::size_t>(std::min(kPiece, total - at)));
    if (sqlite3_blob_read(blob, piece.data(), static_cast<int>(piece.size()), at) != SQLITE_OK) {
      out.reset();
      break;
    }
    if (at == 0) {
      // Only the head's bytes are checked for valid UTF-8; when that check fails, no head is
      // returned and the list leaves the row out.
      out->head = std::string(util::unicode::utf8_prefix(piece, LIST_TEXT_LIMIT));
      if (!util::unicode::is_valid_utf8(out->head)) out.reset();
      // With the length already cached, the rest of the blob is never read.
      if (out && known) {
        out->utf16_length = *known;
        break;
      }
    }
    if (out) out->utf16_length += static_cast<std::int64_t>(util::unicode::utf16_length(piece));
  }
  sqlite3_blob_close(blob);
  // Only a length counted to the end is cached, so a failed read caches nothing.
  if (out && !known) known_lengths().add(lock.handle(), id, total, out->utf16_length);
  return out;
}

// Rows that cannot be read are left out; a failing step ends the list with what was read.
std::vector<ClipRow> read_rows(DbLock& lock, Statement& stmt) {
  // Rows arrive in the statement's order: pinned first, then newest.
  std::vector<ClipRow> rows;
  rows.reserve(static_cast<std::size_t>(CLIP_LIST_LIMIT));
  while (stmt.step() == Statement::Step::Row) {
    auto row = read_clip_row(stmt);
    if (!row) continue;
    // A long text whose head cannot be read drops the row instead of listing it empty.
    if (stmt.column_int64(7) == 1) {
      auto text = read_text_head(lock, row->id);
      if (!text) continue;
      row->content = std::move(text->head);
      row->full_length = text->utf16_length;
    }
    rows.push_back(std::move(*row));
  }
  return rows;
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const ClipRow& row) {
  // The row goes out as a positional array: content, category, created_at, id, pinned, saved, then
  // expires_at or null, and full_length only for a shortened long text, so a reader must accept 7
  // or 8 elements.
  j = nlohmann::ordered_json::array({row.content, row.category, row.created_at, row.id, row.pinned, row.saved,
                             row.expires_at ? nlohmann::ordered_json(*row.expires_at) : nlohmann::ordered_json(nullptr)});
  if (row.full_length) j.push_back(*row.full_length);
}

void to_json(nlohmann::ordered_json& j, const ClipStats& stats) { j = nlohmann::ordered_json::array({stats.total, stats.today}); }

std::optional<ClipRow> read_clip_row(const Statement& row) {
  const bool long_text = row.column_int64(7) == 1;
  // A long text's content column is NULL, so the content starts empty here and read_rows fills in
  // the head.
  auto content = long_text ? std::optional<std::string>(std::string()) : row.column_text(1);
  auto category = row.column_text(2);
  auto created_at = row.column_text(3);
  auto id = row.column_int64(0);
  auto pinned = row.column_int64(4);
  auto saved = row.column_int64(5);
  auto expires_at = row.column_int64(6);
  // Every column except expires_at must be present with the right type, or the row is dropped.
  if (!content || !category || !created_at || !id || !pinned || !saved) return std::nullopt;
  // expires_at may be NULL, but a value of any other type drops the row.
  if (!expires_at && !row.column_is_null(6)) return std::nullopt;
  return ClipRow{std::move(*content), std::move(*category), std::move(*created_at), *id, *pinned, *saved,
                 expires_at, std::nullopt};
}

util::Result<std::vector<ClipRow>> get_all_clips(DbLock& lock) {
  // Expired clips are deleted first, so a list never shows them.
  purge_expired_clips(lock);
  // Built once; ?1 binds CLIP_LIST_LIMIT.
  static const std::string sql = list_sql("") + "?1";
  auto stmt = Statement::prepare(lock, sql);
  if (!stmt) return util::err(stmt.error());
  if (auto r = stmt->bind_int64(1, CLIP_LIST_LIMIT); !r) return util::err(r.error());
  return read_rows(lock, *stmt);
}

util::Result<std::vector<ClipRow>> get_clips_by_category(DbLock& lock, std::string_view category) {
  purge_expired_clips(lock);
  static const std::string sql = list_sql("WHERE category = ?1 ") + "?2";
  auto stmt = Statement::prepare(lock, sql);
  if (!stmt) return util::err(stmt.error());
  if (auto r = stmt->bind_text(1, category); !r) return util::err(r.error());
  if (auto r = stmt->bind_int64(2, CLIP_LIST_LIMIT); !r) return util::err(r.error());
  return read_rows(lock, *stmt);
}

util::Result<std::string> get_clip_content(DbLock& lock, std::int64_t id) {
  auto stmt = Statement::prepare(lock, "SELECT content FROM clips WHERE id = ?1");
  if (!stmt) return util::err(stmt.error());
  if (auto r = stmt->bind_int64(1, id); !r) return util::err(r.error());
  switch (stmt->step()) {
    // A missing id is an error, not an empty string.
    case Statement::Step::Done: return util::err("Query returned no rows");
    case Statement::Step::Error: return util::err(stmt->error_text());
    case Statement::Step::Row: break;
  }
  auto content = stmt->column_text(0);
  if (!content) return util::err("Invalid column type at index 0: not valid UTF-8 text");
  return std::move(*content);
}

ClipStats clip_stats(DbLock& lock) {
  purge_expired_clips(lock);
  // Today's local date comes from the injected clock. A row on it has a UTC date from the
  // day before to the day after (offsets lie within -12 h .. +14 h), so the created_at index
  // narrows the rows that date() converts.
  auto stmt = Statement::prepare(lock,
                                 "SELECT (SELECT COUNT(*) FROM clips),\n"
                                 "(SELECT COALESCE(SUM(date(created_at, 'localtime') = ?1), 0) FROM clips\n"
                                 " WHERE created_at >= date(?1, '-1 day') AND created_at < date(?1, '+2 days'))");
  // Any failure in preparing, binding or stepping yields a default ClipStats.
  if (!stmt) return {};
  // A clock reading before the epoch is clamped to 0.
  const std::string today = local_date(std::max<std::int64_t>(0, lock.clock().wall_seconds()));
  if (!stmt->bind_text(1, today) || stmt->step() != Statement::Step::Row) return {};
  auto total = stmt->column_int64(0);
  auto today_count = stmt->column_int64(1);
  if (!total || !today_count) return {};
  return ClipStats{*total, *today_count};
}

void purge_expired_clips(DbLock& lock) {
  const std::int64_t now = std::max<std::int64_t>(0, lock.clock().wall_seconds());
  // A NULL or 0 expires_at never expires; any time at or before now does.
  auto purged = run_statement(lock, "DELETE FROM clips WHERE expires_at IS NOT NULL AND expires_at > 0 AND expires_at <= ?1",
                              {now});
  // Wiping runs only when at least one row was deleted.
  if (purged && sqlite3_changes(lock.handle()) > 0) forget_deleted(lock);
}

util::Result<void> toggle_pin(DbLock& lock, std::int64_t id) {
  // Any stored value other than 1 becomes 1.
  return run_statement(lock, "UPDATE clips SET pinned = CASE WHEN pinned = 1 THEN 0 ELSE 1 END WHERE id = ?1", {id});
}

util::Result<void> toggle_save(DbLock& lock, std::int64_t id) {
  return run_statement(lock, "UPDATE clips SET saved = CASE WHEN saved = 1 THEN 0 ELSE 1 END WHERE id = ?1", {id});
}

util::Result<void> set_clip_timer(DbLock& lock, std::int64_t id, std::optional<std::int64_t> expires_at) {
  // No value stores NULL, which clears the timer.
  return run_statement(lock, "UPDATE clips SET expires_at = ?2 WHERE id = ?1", {id, nullable(expires_at)});
}

// Deleted rows leave no bytes behind: secure_delete zeroes them in the file, and the log's
// older copies of their pages go with the checkpoint.
util::Result<void> delete_clip(DbLock& lock, std::int64_t id) {
  auto deleted = run_statement(lock, "DELETE FROM clips WHERE id = ?1", {id});
  if (deleted) forget_deleted(lock);
  return deleted;
}

util::Result<void> clear_all_clips(DbLock& lock) {
  auto cleared = run_statement(lock, "DELETE FROM clips");
  if (cleared) forget_deleted(lock);
  return cleared;
}

util::Result<void> update_clip_category(DbLock& lock, std::int64_t id, std::string_view category) {
  return run_statement(lock, "UPDATE clips SET category = ?2 WHERE id = ?1", {id, category});
}

util::Result<void> save_clip(DbLock& lock, std::string_view content, std::string_view category) {
  // Columns that are not given take the table's defaults.
  return run_statement(lock, "INSERT INTO clips (content, category) VALUES (?1, ?2)", {content, category});
}

std::int64_t last_insert_rowid(DbLock& lock) { return sqlite3_last_insert_rowid(lock.handle()); }

util::Result<void> replace_clip_content(DbLock& lock, std::int64_t id, std::string_view expected,
                                        std::string_view replacement) {
  // Changes the row only while its content still equals expected; a row changed in the meantime is
  // left as it is.
  return run_statement(lock, "UPDATE clips SET content = ?3 WHERE id = ?1 AND content = ?2",
                       {id, expected, replacement});
}

std::vector<std::int64_t> image_clip_ids(DbLock& lock, std::int64_t after) {
  std::vector<std::int64_t> ids;
  // Ids come in ascending order; a failure to prepare or bind returns an empty list.
  auto stmt = Statement::prepare(lock, "SELECT id FROM clips WHERE category = 'image' AND id > ?1 ORDER BY id");
  if (!stmt) return ids;
  if (!stmt->bind_int64(1, after)) return ids;
  while (stmt->step() == Statement::Step::Row) {
    if (auto id = stmt->column_int64(0)) ids.push_back(*id);
  }
  return ids;
}

std::optional<std::string> clip_content_head(DbLock& lock, std::int64_t id, int bytes) {
  sqlite3_blob* blob = nullptr;
  if (sqlite3_blob_open(lock.handle(), "main", "clips", "content", id, 0, &blob) != SQLITE_OK) {
    sqlite3_blob_close(blob);
    return std::nullopt;
  }
  // Reads at most the given number of bytes, fewer when the content is shorter; a failed read
  // returns none.
  std::string head(static_cast<std::size_t>(std::min(bytes, sqlite3_blob_bytes(blob))), '\0');
  const bool ok = sqlite3_blob_read(blob, head.data(), static_cast<int>(head.size()), 0) == SQLITE_OK;
  sqlite3_blob_close(blob);
  if (!ok) return std::nullopt;
  return head;
}

}  // namespace database
