#pragma once
// Pictures of image clips for the pages, by address: "/clip-image/<id>" is the stored image
// as it is, "/clip-image/<id>/card" and "/clip-image/<id>/row" a smaller copy at the size a
// dashboard card and a popup row show it. Both small copies are made from one decode and
// kept in a bounded cache, newest use last.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "database/db_state.hpp"
#include "shell/resources.hpp"

namespace app {

inline constexpr std::string_view CLIP_IMAGE_PREFIX = "/clip-image/";

enum class PictureSize { Full, Card, Row, Notch };

struct PictureRequest {
  std::int64_t id = 0;
  PictureSize size = PictureSize::Full;
};

// The boxes (device pixels, twice the pages' layout size) the small copies fit within.
inline constexpr std::uint32_t CARD_BOX_W = 576, CARD_BOX_H = 400;
inline constexpr std::uint32_t ROW_BOX_W = 640, ROW_BOX_H = 168;

// "/clip-image/" followed by a clip id (decimal digits, no sign or leading zero, > 0) and
// optionally "/card", "/row" or "/notch"; with "/notch" the id may have a leading "-".
// Anything else is none.
std::optional<PictureRequest> parse_picture_path(std::string_view path);

// The address of a picture of the clip at a size.
std::string picture_path(std::int64_t id, PictureSize size);

// PNG bytes of a picture made and kept elsewhere, by clip id; none when there is none.
using PictureSource = std::function<std::optional<std::string>(database::DbState&, std::int64_t id)>;

// Enough for the cards and rows on screen at once; the engine keeps its own copy of each
// picture shown, so a larger cache only holds pictures twice.
inline constexpr std::size_t PICTURE_CACHE_BYTES = std::size_t{4} << 20;

class ClipPictures {
 public:
  explicit ClipPictures(std::size_t cache_bytes = PICTURE_CACHE_BYTES, PictureSource notch = {});

  // Serves one path for the store: 400 for a path that is not a picture request, 404 for an
  // id with no image clip (a stored id) or no notch thumbnail, 200 with the PNG otherwise.
  shell::PageResource serve(database::DbState& db, std::string_view path);

  std::size_t cached_bytes() const;

 private:
  struct Entry {
    std::string card;
    std::string row;
  };
  // The stored content of an image clip; none when the id has no image clip.
  std::optional<std::string> stored(database::DbState& db, std::int64_t id) const;
  bool exists(database::DbState& db, std::int64_t id) const;
  std::optional<std::string> cached(std::int64_t id, PictureSize size);
  void keep(std::int64_t id, Entry entry);

  const std::size_t limit_;
  const PictureSource notch_;
  mutable std::mutex mutex_;
  std::condition_variable made_;
  std::list<std::pair<std::int64_t, Entry>> entries_;  // least recently used first
  std::map<std::int64_t, std::list<std::pair<std::int64_t, Entry>>::iterator> index_;
  std::set<std::int64_t> making_;  // ids being decoded now
  std::size_t held_ = 0;
};

// The route the shell serves pictures through (503 before the store is open); the pictures'
// cache lives in the route, the notch's thumbnails come from `notch`.
shell::ResourceRoute clip_picture_route(PictureSource notch = {});

}  // namespace app
