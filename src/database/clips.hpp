#pragma once
// Every query on the clips table except the notch island's own.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "database/db_state.hpp"
#include "database/statement.hpp"
#include "util/result.hpp"

namespace database {

inline constexpr std::int64_t CLIP_LIST_LIMIT = 2000;
// A listed text longer than this many bytes carries only its first part (cut on a character
// boundary) and its full length; the whole text is read by id.
inline constexpr std::size_t LIST_TEXT_LIMIT = 256 * 1024;
inline constexpr std::string_view IMAGE_MARKER_PREFIX = "__quorvel_image__:";

// Second column of both list statements: image rows carry a marker with their byte length.
inline constexpr const char* LIST_CONTENT_EXPR =
    "CASE WHEN category = 'image'\n"
    "            THEN '__quorvel_image__:' || octet_length(content)\n"
    "            ELSE content END";

// One list row; JSON: [content, category, created_at, id, pinned, saved, expires_at|null],
// and for a cut text an eighth element, the whole text's length.
struct ClipRow {
  std::string content;
  std::string category;
  std::string created_at;  // UTC "YYYY-MM-DD HH:MM:SS"
  std::int64_t id = 0;
  std::int64_t pinned = 0;
  std::int64_t saved = 0;
  std::optional<std::int64_t> expires_at;  // seconds since the Unix epoch
  // Set when content is the first part of a longer text: the whole text's length in UTF-16
  // code units, as the pages count a text's length.
  std::optional<std::int64_t> full_length;

  bool operator==(const ClipRow&) const = default;
};
void to_json(nlohmann::ordered_json& j, const ClipRow& row);

// JSON: [total, today].
struct ClipStats {
  std::int64_t total = 0;
  std::int64_t today = 0;  // rows created on today's local date

  bool operator==(const ClipStats&) const = default;
};
void to_json(nlohmann::ordered_json& j, const ClipStats& stats);

// Lists run the expiry purge first; at most CLIP_LIST_LIMIT rows, pinned first, then newest.
// A text over LIST_TEXT_LIMIT bytes is cut; the rest of it is never read into memory.
util::Result<std::vector<ClipRow>> get_all_clips(DbLock& lock);
util::Result<std::vector<ClipRow>> get_clips_by_category(DbLock& lock, std::string_view category);

// The full stored content; "Query returned no rows" for an unknown id.
util::Result<std::string> get_clip_content(DbLock& lock, std::int64_t id);

// Runs the expiry purge first; [0, 0] on any failure.
ClipStats clip_stats(DbLock& lock);

// Deletes rows whose expiry (> 0) is not later than now; failures are ignored.
void purge_expired_clips(DbLock& lock);

// Changes succeed whether or not the id exists.
util::Result<void> toggle_pin(DbLock& lock, std::int64_t id);
util::Result<void> toggle_save(DbLock& lock, std::int64_t id);
util::Result<void> set_clip_timer(DbLock& lock, std::int64_t id, std::optional<std::int64_t> expires_at);
util::Result<void> delete_clip(DbLock& lock, std::int64_t id);
util::Result<void> clear_all_clips(DbLock& lock);
util::Result<void> update_clip_category(DbLock& lock, std::int64_t id, std::string_view category);

// Inserts a captured clip; read its id with last_insert_rowid under the same lock.
util::Result<void> save_clip(DbLock& lock, std::string_view content, std::string_view category);
std::int64_t last_insert_rowid(DbLock& lock);

// Puts `replacement` in place of the row's content while it still holds `expected`; the other
// columns (and so the row's place in every list) stay. Succeeds whether or not a row matched.
util::Result<void> replace_clip_content(DbLock& lock, std::int64_t id, std::string_view expected,
                                        std::string_view replacement);

// Ids above `after` of the rows of category image, oldest first; empty on failure.
std::vector<std::int64_t> image_clip_ids(DbLock& lock, std::int64_t after = 0);
// The first `bytes` bytes of the row's content (all of it when shorter), read without the rest.
std::optional<std::string> clip_content_head(DbLock& lock, std::int64_t id, int bytes);

// One row of a list statement (id, content, category, created_at, pinned, saved,
// expires_at); none when a column cannot be read as its type. A row whose eighth column is 1
// is a long text: its content column is NULL and the row's content is left empty.
std::optional<ClipRow> read_clip_row(const Statement& row);

}  // namespace database
