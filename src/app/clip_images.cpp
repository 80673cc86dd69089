/*
 * Serves clip pictures to pages through a resource route under CLIP_IMAGE_PREFIX, where a path
 * names a clip id and an optional size. The full size is decoded from the stored image data URL on
 * each request, and the notch size comes from a source supplied by the caller. Card and row copies
 * are made together and kept in a byte-limited cache ordered by last use. A mutex guards the
 * cache, and a set of ids in progress plus a condition variable make concurrent requests for one
 * id decode it once. The database lock is never taken while the cache mutex is held.
 */
#include "app/clip_images.hpp"

#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "app/app_state.hpp"
#include "clipboard/image_data.hpp"
#include "database/clips.hpp"
#include "util/image_codec.hpp"
#include "util/image_shrink.hpp"

namespace app {

namespace {

// Only this many leading bytes are read to decide whether a clip holds an image data URL, before
// its whole content is loaded.
constexpr int kHeadBytes = 64;

std::optional<std::int64_t> parse_id(std::string_view digits) {
  // A limit of 18 digits keeps the value below the int64 maximum, so the loop cannot overflow, and
  // rejecting a leading zero gives each id one spelling. "42" gives 42, while "042", "0" and ""
  // give none.
  if (digits.empty() || digits.size() > 18 || digits.front() == '0') return std::nullopt;
  std::int64_t id = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    id = id * 10 + (c - '0');
  }
  return id;
}

// "image/png" from "data:image/png;base64,..."; image/png when the header names no plain subtype.
std::string mime_of(std::string_view content) {
  constexpr std::string_view head = "data:image/";
  const auto end = content.find(";base64,");
  // end == head.size() means the subtype is empty. data:image/svg+xml;base64,... gives
  // image/svg+xml, while a subtype with an uppercase letter or a slash falls back to image/png.
  if (!content.starts_with(head) || end == std::string_view::npos || end == head.size()) return "image/png";
  const std::string_view sub = content.substr(head.size(), end - head.size());
  for (const char c : sub)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) return "image/png";
  return "image/" + std::string(sub);
}

shell::PageResource answer(int status, std::string mime = {}, std::string body = {}) {
  return {status, std::move(mime), std::move(body)};
}

// A PNG of the image fitted into the box: the stored file itself when it already fits.
std::optional<std::string> fitted(const util::RgbaImage& image, const std::vector<unsigned char>& original,
                                  std::uint32_t box_w, std::uint32_t box_h) {
  // An image that already fits is returned as the stored bytes unchanged rather than re-encoded;
  // otherwise the shrunken pixels are encoded as PNG with fast effort.
  if (image.width <= box_w && image.height <= box_h) return std::string(original.begin(), original.end());
  auto small = util::shrink_to_fit(image.width, image.height, image.bytes, box_w, box_h);
  if (!small) return std::nullopt;
  auto png = util::encode_png(static_cast<std::uint32_t>(small->width), static_cast<std::uint32_t>(small->height),
                              small->bytes, util::PngEffort::fast);
  if (!png) return std::nullopt;
  return std::string(png->begin(), png->end());
}

}  // namespace

std::optional<PictureRequest> parse_picture_path(std::string_view path) {
  if (!path.starts_with(CLIP_IMAGE_PREFIX)) return std::nullopt;
  std::string_view rest = path.substr(CLIP_IMAGE_PREFIX.size());
  PictureRequest request;
  // The size suffix is optional: prefix + "12" is clip 12 at full size and prefix + "12/card" is
  // its card copy. Any other suffix is rejected.
  if (const auto slash = rest.find('/'); slash != std::string_view::npos) {
    const std::string_view size = rest.substr(slash + 1);
    if (size == "card") {
      request.size = PictureSize::Card;
    } else if (size == "row") {
      request.size = PictureSize::Row;
    } else if (size == "notch") {
      request.size = PictureSize::Notch;
    } else {
      return std::nullopt;
    }
    rest = rest.substr(0, slash);
  }
  // Only the notch size may carry a negative id, so prefix + "-3/notch" gives -3 while prefix +
  // "-3/card" fails in parse_id.
  const bool negative = request.size == PictureSize::Notch && rest.starts_with('-');
  auto id = parse_id(negative ? rest.substr(1) : rest);
  if (!id) return std::nullopt;
  request.id = negative ? -*id : *id;
  return request;
}

// The inverse of parse_picture_path; Full adds no suffix.
std::string picture_path(std::int64_t id, PictureSize size) {
  std::string path = std::string(CLIP_IMAGE_PREFIX) + std::to_string(id);
  switch (size) {
    case PictureSize::Full: break;
    case PictureSize::Card: path += "/card"; break;
    case PictureSize::Row: path += "/row"; break;
    case PictureSize::Notch: path += "/notch"; break;
  }
  return path;
}

ClipPictures::ClipPictures(std::size_t cache_bytes, PictureSource notch) : limit_(cache_bytes), notch_(std::move(notch)) {}

std::size_t ClipPictures::cached_bytes() const {
  std::lock_guard lock(mutex_);
  return held_;
}

// The head check comes first, so a non-image clip's full content is never loaded.
std::optional<std::string> ClipPictures::stored(database::DbState& db, std::int64_t id) const {
  auto lock = db.lock();
  auto head = database::clip_content_head(lock, id, kHeadBytes);
  if (!head || !clipboard::is_image_data_url(*head)) return std::nullopt;
  auto content = database::get_clip_content(lock, id);
  if (!content) return std::nullopt;
  return std::move(*content);
}

bool ClipPictures::exists(database::DbState& db, std::int64_t id) const {
  auto lock = db.lock();
  auto head = database::clip_content_head(lock, id, kHeadBytes);
  return head && clipboard::is_image_data_url(*head);
}

// The caller must hold mutex_. A hit moves the entry to the back of the list, so the front is the
// least recently used. Any size other than Card returns the row copy.
std::optional<std::string> ClipPictures::cached(std::int64_t id, PictureSize size) {
  auto it = index_.find(id);
  if (it == index_.end()) return std::nullopt;
  entries_.splice(entries_.end(), entries_, it->second);
  const Entry& entry = it->second->second;
  return size == PictureSize::Card ? entry.card : entry.row;
}

// The caller must hold mutex_. It replaces any old entry for the id and refuses an entry larger
// than the whole limit, then evicts from the front. With a limit of 100, 80 bytes held and a new
// 30-byte entry, the total is 110, so the oldest entries go until 100 or less remain.
void ClipPictures::keep(std::int64_t id, Entry entry) {
  const std::size_t size = entry.card.size() + entry.row.size();
  if (auto it = index_.find(id); it != index_.end()) {
    held_ -= it->second->second.card.size() + it->second->second.row.size();
    entries_.erase(it->second);
    index_.erase(it);
  }
  if (size > limit_) return;
  entries_.emplace_back(id, std::move(entry));
  index_[id] = std::prev(entries_.end());
  held_ += size;
  while (held_ > limit_) {
    auto& [old_id, old] = entries_.front();
    held_ -= old.card.size() + old.row.size();
    index_.erase(old_id);
    entries_.pop_front();
  }
}

// Answers 400 for a path that does not parse, and 404 when the clip is gone, is not an image or
// cannot be decoded.
shell::PageResource ClipPictures::serve(database::DbState& db, std::string_view path) {
  const auto request = parse_picture_path(path);
  if (!request) return answer(400);
  if (request->size == PictureSize::Full) {
    auto content = stored(db, request->id);
    if (!content) return answer(404);
    auto bytes = clipboard::decode_image_data_url(*content);
    if (!bytes) return answer(404);
    return answer(200, mime_of(*content), std::string(bytes->begin(), bytes->end()));
  }
  // The notch's thumbnail outlives its clip as long as the notch keeps it.
  if (request->size == PictureSize::Notch) {
    auto thumb = notch_ ? notch_(db, request->id) : std::nullopt;
    if (!thumb) return answer(404);
    return answer(200, "image/png", std::move(*thumb));
  }
  // A deleted clip's small copies are not served from the cache.
  if (!exists(db, request->id)) return answer(404);
  {
    std::unique_lock lock(mutex_);
    // One decode per id: a second asker waits for the first one's copies.
    made_.wait(lock, [&] { return !making_.contains(request->id); });
    // This check runs only after any maker of the id has finished, so a waiter can pick up the
    // copies that maker just cached.
    if (auto hit = cached(request->id, request->size)) return answer(200, "image/png", std::move(*hit));
    // Marking the id before unlocking makes later askers wait above instead of decoding the same
    // picture again.
    making_.insert(request->id);
  }
  std::optional<Entry> made;
  try {
    if (auto content = stored(db, request->id)) {
      if (auto bytes = clipboard::decode_image_data_url(*content)) {
        // The data URL text is released as soon as it is decoded, so it is not held during the
        // resize.
        content.reset();
        // A copy is kept because rgba_from_encoded takes the decoded bytes by move, and fitted may
        // return the original bytes.
        std::vector<unsigned char> original = *bytes;
        if (auto image = clipboard::rgba_from_encoded(std::move(*bytes))) {
          auto card = fitted(*image, original, CARD_BOX_W, CARD_BOX_H);
          auto row = fitted(*image, original, ROW_BOX_W, ROW_BOX_H);
          // Both copies must succeed; if either fails, nothing is cached and the answer is 404.
          if (card && row) made = Entry{std::move(*card), std::move(*row)};
        }
      }
    }
  } catch (const std::exception&) {
    // Any exception during decoding becomes a 404 instead of leaving the route.
    made.reset();
  }
  util::release_freed_memory();
  std::lock_guard lock(mutex_);
  // The id is cleared and waiters are woken on failure too, so a waiter then misses the cache and
  // becomes the maker itself.
  making_.erase(request->id);
  made_.notify_all();
  if (!made) return answer(404);
  // The body is copied before the entry moves into the cache, because keep drops an entry larger
  // than the whole limit.
  std::string body = request->size == PictureSize::Card ? made->card : made->row;
  keep(request->id, std::move(*made));
  return answer(200, "image/png", std::move(body));
}

shell::ResourceRoute clip_picture_route(PictureSource notch) {
  // One cache per route, shared by every call of the handler through the captured pointer.
  auto pictures = std::make_shared<ClipPictures>(PICTURE_CACHE_BYTES, std::move(notch));
  return {std::string(CLIP_IMAGE_PREFIX), [pictures](shell::App& app, std::string_view path) {
            auto state = db_state(app);
            // Answers 503 while no database state is published yet.
            if (!state) return answer(503);
            return pictures->serve(**state, path);
          }};
}

}  // namespace app
