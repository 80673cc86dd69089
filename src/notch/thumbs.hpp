#pragma once
// Thumbnails of image clips: made from RGBA pixels, kept for the newest ids in memory, and
// shown on the notch page by address (app::picture_path with PictureSize::Notch).
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "database/db_state.hpp"

namespace notch {

inline constexpr std::size_t THUMB_CACHE_LIMIT = 24;
inline constexpr std::uint32_t THUMB_MAX_SIDE = 192;

// Images announced before they were stored, under their announced (negative) ids: served
// while the announcement shows, and kept apart so that they never push a stored id out.
inline constexpr std::size_t EARLY_THUMB_LIMIT = 4;

// (clip id, thumbnail PNG bytes), oldest first, at most one entry per id.
struct ThumbCache {
  std::mutex mutex;
  std::vector<std::pair<std::int64_t, std::string>> entries;
};
inline ThumbCache THUMBS;        // stored ids, at most THUMB_CACHE_LIMIT
inline ThumbCache EARLY_THUMBS;  // announced ids, at most EARLY_THUMB_LIMIT

// Files the thumbnail as the newest entry for the id: a stored id's in THUMBS, an announced
// (negative) id's in EARLY_THUMBS.
void remember_thumb(std::int64_t id, std::string thumb);

// A PNG of the image shrunk to fit THUMB_MAX_SIDE (never enlarged); none for an empty image
// or fewer than width * height * 4 bytes.
std::optional<std::string> thumb_from_rgba(std::uint64_t width, std::uint64_t height,
                                           std::span<const unsigned char> rgba);

// From the cache, or, for a stored id, made from the stored image clip and filed; none on
// any failure.
std::optional<std::string> get_notch_thumb(database::DbState& db, std::int64_t id);

// The page's address of the id's thumbnail.
std::string thumb_address(std::int64_t id);

}  // namespace notch
