#pragma once
// What the notch page fills the island and its panel from: running timers, the newest
// clips with the counts, the head of the paste queue, and copying a clip back.
#include <cstdint>

#include <nlohmann/json.hpp>

#include "clipboard/capture_state.hpp"
#include "database/db_state.hpp"
#include "shell/shell.hpp"
#include "util/result.hpp"

namespace notch {

inline constexpr std::int64_t NOTCH_TIMER_LIMIT = 8;
inline constexpr std::int64_t NOTCH_RECENT_LIMIT = 4;
inline constexpr std::size_t NOTCH_QUEUE_ITEMS = 8;

inline constexpr const char* TIMER_LIST_SQL =
    "SELECT c.id, c.category,\n"
    "                    CASE WHEN c.category = 'image' THEN '' ELSE substr(c.content, 1, ?1) END,\n"
    "                    c.expires_at,\n"
    "                    1 + (SELECT COUNT(*) FROM clips newer\n"
    "                         WHERE newer.created_at > c.created_at\n"
    "                            OR (newer.created_at = c.created_at AND newer.id > c.id))\n"
    "             FROM clips c WHERE c.expires_at IS NOT NULL AND c.expires_at > ?2\n"
    "             ORDER BY c.expires_at ASC LIMIT 8";

inline constexpr const char* RECENT_CLIPS_SQL =
    "SELECT id, category,\n"
    "                        CASE WHEN category = 'image' THEN '' ELSE substr(content, 1, ?1) END,\n"
    "                        pinned\n"
    "                 FROM clips ORDER BY created_at DESC, id DESC LIMIT ?2";

inline constexpr const char* PURGE_EXPIRED_SQL =
    "DELETE FROM clips WHERE expires_at IS NOT NULL AND expires_at > 0 AND expires_at <= ?1";

// Purges expired clips (clips-changed to every window when any went), then up to 8
// NotchTimer records, soonest expiry first.
util::Result<nlohmann::ordered_json> get_notch_timers(shell::App& app, database::DbState& db);
// NotchSnapshot: recents, total, today, universalPaste, paused.
util::Result<nlohmann::ordered_json> get_notch_snapshot(database::DbState& db, const clipboard::CaptureState& capture);
// NotchQueue: items (the first 8, trimmed and cut to 48 characters), len.
nlohmann::ordered_json get_notch_queue(shell::App& app);
// Puts the clip back on the clipboard: a stored PNG as it is, anything else by copy_clip.
util::Result<void> notch_copy_clip(shell::App& app, database::DbState& db, std::int64_t id);

}  // namespace notch
