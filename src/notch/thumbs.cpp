#include "notch/thumbs.hpp"

#include <algorithm>
#include <cmath>

#include "clipboard/image_data.hpp"
#include "database/clips.hpp"

namespace notch {

namespace {

std::uint64_t scaled_side(std::uint64_t side, double scale) {
  const double v = std::round(static_cast<double>(side) * scale);
  return v < 1 ? 1 : static_cast<std::uint64_t>(v);
}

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
  if (W == 0 || H == 0) return std::nullopt;
  std::uint64_t needed = 0;
  if (__builtin_mul_overflow(W, H, &needed) || __builtin_mul_overflow(needed, std::uint64_t{4}, &needed) ||
      rgba.size() < needed)
    return std::nullopt;

  const double scale = std::min(static_cast<double>(THUMB_MAX_SIDE) / static_cast<double>(std::max(W, H)), 1.0);
  const std::uint64_t w = scaled_side(W, scale);
  const std::uint64_t h = scaled_side(H, scale);

  clipboard::ClipboardImage thumb;
  thumb.width = w;
  thumb.height = h;
  thumb.bytes.resize(w * h * 4);
  unsigned char* out = thumb.bytes.data();
  for (std::uint64_t ty = 0; ty < h; ++ty) {
    const std::uint64_t y0 = ty * H / h;
    const std::uint64_t sy = std::max((ty + 1) * H / h, y0 + 1) - y0;
    for (std::uint64_t tx = 0; tx < w; ++tx) {
      const std::uint64_t x0 = tx * W / w;
      const std::uint64_t sx = std::max((tx + 1) * W / w, x0 + 1) - x0;
      unsigned sum[4] = {0, 0, 0, 0};
      for (std::uint64_t k = 0; k < 4; ++k) {
        const std::uint64_t row = y0 + k * sy / 4;
        for (std::uint64_t j = 0; j < 4; ++j) {
          const unsigned char* px = rgba.data() + (row * W + x0 + j * sx / 4) * 4;
          for (int c = 0; c < 4; ++c) sum[c] += px[c];
        }
      }
      for (int c = 0; c < 4; ++c) *out++ = static_cast<unsigned char>(sum[c] >> 4);
    }
  }
  auto url = clipboard::image_to_base64(thumb);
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
