#include "clipboard/reencode.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <utility>
#include <vector>

#include "clipboard/image_data.hpp"
#include "database/clips.hpp"
#include "database/settings.hpp"
#include "util/image_codec.hpp"

namespace clipboard {

namespace {

// PNG signature (8), IHDR chunk (25), then the first IDAT's length and type (8): 45 bytes,
// 60 base64 characters after the data URL's prefix.
constexpr std::size_t kHeadChars = 60;
constexpr int kHeadBytes = static_cast<int>(IMAGE_DATA_URL_PREFIX.size() + kHeadChars);

std::optional<std::vector<unsigned char>> png_head(std::string_view head) {
  if (head.size() < static_cast<std::size_t>(kHeadBytes) || !head.starts_with(IMAGE_DATA_URL_PREFIX)) return std::nullopt;
  auto bytes = decode_image_data_url(head.substr(0, static_cast<std::size_t>(kHeadBytes)));
  static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (!bytes || bytes->size() < 43 || !std::equal(std::begin(kSignature), std::end(kSignature), bytes->begin()) ||
      std::string_view(reinterpret_cast<const char*>(bytes->data()) + 12, 4) != "IHDR")
    return std::nullopt;
  return std::move(*bytes);
}

std::int64_t checked_through(database::DbLock& lock) {
  const auto value = database::get_setting(lock, IMAGES_CHECKED_THROUGH_KEY);
  if (!value) return 0;
  std::int64_t id = 0;
  const char* end = value->data() + value->size();
  auto [at, ec] = std::from_chars(value->data(), end, id);
  return ec == std::errc{} && at == end && id > 0 ? id : 0;
}

void mark_checked_through(database::DbState& db, std::int64_t id) {
  auto lock = db.lock();
  (void)database::set_setting(lock, IMAGES_CHECKED_THROUGH_KEY, std::to_string(id));
}

// The stored image's pixels, without its PNG (not wanted again).
std::optional<ClipboardImage> decoded_image(const std::string& content) {
  auto png = decode_image_data_url(content);
  if (!png) return std::nullopt;
  auto image = rgba_from_encoded(std::move(*png));
  if (image) std::vector<unsigned char>().swap(image->png);
  return image;
}

// Puts the small encoding of `image` in the row when it is smaller than `quick`.
void put_smaller(database::DbState& db, std::int64_t id, const std::string& quick, ClipboardImage image) {
  auto small = image_to_base64(image, util::PngEffort::small);
  image = ClipboardImage{};
  if (small && small->size() < quick.size()) {
    auto lock = db.lock();
    (void)database::replace_clip_content(lock, id, quick, *small);
  }
}

}  // namespace

void reencode_image_clip(database::DbState db, std::int64_t id, const std::string& quick) {
  if (auto image = decoded_image(quick)) put_smaller(db, id, quick, std::move(*image));
  util::release_freed_memory();
}

bool is_fast_png_data_url(std::string_view head) {
  // The zlib header follows at byte 41, 0x78 0x01 for the fastest level.
  auto b = png_head(head);
  return b && std::string_view(reinterpret_cast<const char*>(b->data()) + 37, 4) == "IDAT" && (*b)[41] == 0x78 &&
         (*b)[42] == 0x01;
}

bool is_rgba_png_data_url(std::string_view head) {
  constexpr std::size_t kDepth = 24, kColourType = 25;
  auto b = png_head(head);
  return b && (*b)[kDepth] == 8 && (*b)[kColourType] == 6;
}

std::size_t reencode_unchecked_images(database::DbState db) {
  if (db.status().read_only()) return 0;
  std::vector<std::int64_t> ids;
  {
    auto lock = db.lock();
    ids = database::image_clip_ids(lock, checked_through(lock));
  }
  std::size_t decoded = 0;
  for (const std::int64_t id : ids) {
    std::optional<std::string> content;
    bool fast = false;
    {
      auto lock = db.lock();
      auto head = database::clip_content_head(lock, id, kHeadBytes);
      if (!head) continue;
      fast = is_fast_png_data_url(*head);
      if (!fast && !is_rgba_png_data_url(*head)) continue;
      if (auto full = database::get_clip_content(lock, id)) content = std::move(*full);
    }
    if (!content) continue;
    ++decoded;
    // An RGBA PNG that is not the fast encoding is worth encoding again only when opaque.
    if (auto image = decoded_image(*content); image && (fast || util::is_opaque(image->bytes)))
      put_smaller(db, id, *content, std::move(*image));
    util::release_freed_memory();
    mark_checked_through(db, id);
  }
  if (!ids.empty()) mark_checked_through(db, ids.back());
  return decoded;
}

void reencode_quick_images(database::DbState db, const std::function<void(std::function<void()>)>& background) {
  if (!background) return;
  background([db] { (void)reencode_unchecked_images(db); });
}

}  // namespace clipboard
