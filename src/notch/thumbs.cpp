#include "notch/thumbs.hpp"

#include "clipboard/image_data.hpp"
#include "database/clips.hpp"
#include "util/image_shrink.hpp"

namespace notch {

namespace {

std::optional<std::string> cached(std::int64_t id) {
  std::lock_guard lock(THUMBS.mutex);
  for (const auto& [key, thumb] : THUMBS.entries)
    if (key == id) return thumb;
  return std::nullopt;
}

}  // namespace

void remember_thumb(std::int64_t id, std::string thumb) {
  std::lock_guard lock(THUMBS.mutex);
  auto& entries = THUMBS.entries;
  std::erase_if(entries, [id](const auto& e) { return e.first == id; });
  entries.emplace_back(id, std::move(thumb));
  if (entries.size() > THUMB_CACHE_LIMIT) entries.erase(entries.begin());
}

std::optional<std::string> thumb_from_rgba(std::uint64_t W, std::uint64_t H, std::span<const unsigned char> rgba) {
  auto thumb = util::shrink_to_fit(W, H, rgba, THUMB_MAX_SIDE, THUMB_MAX_SIDE);
  if (!thumb) return std::nullopt;
  auto url = clipboard::image_to_base64(*thumb);
  if (!url) return std::nullopt;
  return std::move(*url);
}

std::optional<std::string> get_notch_thumb(database::DbState& db, std::int64_t id) {
  if (auto hit = cached(id)) return hit;
  util::Result<std::string> content = util::err("");
  {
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

}  // namespace notch
