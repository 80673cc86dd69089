/*
 * Makes, caches and serves PNG thumbnails of image clips. get_notch_thumb first looks in the cache
 * chosen by the id's sign. On a miss for a positive id it reads the stored clip, decodes its data
 * URL to RGBA, then shrinks and encodes the image through thumb_from_rgba and files the result
 * with remember_thumb. Each cache is a short vector, oldest first, searched linearly under its own
 * mutex.
 */
#include "notch/thumbs.hpp"

#include "app/clip_images.hpp"
#include "clipboard/image_data.hpp"
#include "database/clips.hpp"
#include "util/image_shrink.hpp"

namespace notch {

namespace {

// Positive ids go to THUMBS; zero and negative ids go to EARLY_THUMBS.
ThumbCache& cache_of(std::int64_t id) { return id > 0 ? THUMBS : EARLY_THUMBS; }

std::optional<std::string> cached(std::int64_t id) {
  ThumbCache& cache = cache_of(id);
  std::lock_guard lock(cache.mutex);
  for (const auto& [key, thumb] : cache.entries)
    if (key == id) return thumb;
  return std::nullopt;
}

}  // namespace

void remember_thumb(std::int64_t id, std::string thumb) {
  ThumbCache& cache = cache_of(id);
  const std::size_t limit = id > 0 ? THUMB_CACHE_LIMIT : EARLY_THUMB_LIMIT;
  std::lock_guard lock(cache.mutex);
  auto& entries = cache.entries;
  // Dropping the id's old entry first keeps one entry per id and moves a re-filed id to the newest
  // end. Past the limit the oldest entry goes; for example, a 25th stored id evicts the first of
  // 24.
  std::erase_if(entries, [id](const auto& e) { return e.first == id; });
  entries.emplace_back(id, std::move(thumb));
  if (entries.size() > limit) entries.erase(entries.begin());
}

std::optional<std::string> thumb_from_rgba(std::uint64_t W, std::uint64_t H, std::span<const unsigned char> rgba) {
  auto thumb = util::shrink_to_fit(W, H, rgba, THUMB_MAX_SIDE, THUMB_MAX_SIDE);
  if (!thumb) return std::nullopt;
  auto png = util::encode_png(static_cast<std::uint32_t>(thumb->width), static_cast<std::uint32_t>(thumb->height),
                              thumb->bytes);
  if (!png) return std::nullopt;
  return std::string(png->begin(), png->end());
}

std::optional<std::string> get_notch_thumb(database::DbState& db, std::int64_t id) {
  if (auto hit = cached(id)) return hit;
  if (id <= 0) return std::nullopt;  // an announced image not stored (yet) has only its cache entry
  util::Result<std::string> content = util::err("");
  {
    // The database lock covers only the read; decoding and shrinking run after it is released.
    auto lock = db.lock();
    content = database::get_clip_content(lock, id);
  }
  if (!content) return std::nullopt;
  auto bytes = clipboard::decode_image_data_url(*content);
  if (!bytes) return std::nullopt;
  auto image = clipboard::rgba_from_encoded(*bytes);
  if (!image) return std::nullopt;
  auto thumb = thumb_from_rgba(image->width, image->height, image->bytes);
  if (!thumb) return std::nullopt;
  remember_thumb(id, *thumb);
  return thumb;
}

std::string thumb_address(std::int64_t id) { return app::picture_path(id, app::PictureSize::Notch); }

}  // namespace notch
