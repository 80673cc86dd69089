#pragma once
// Stored image clips given a smaller PNG of the same pixels after they were stored: right
// after capture, and at a later start for those a program that ended early left behind.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "database/db_state.hpp"

namespace clipboard {

// The settings key holding the highest image clip id a start-up pass has looked at.
inline constexpr std::string_view IMAGES_CHECKED_THROUGH_KEY = "images_checked_through";

// An image clip is first stored with the fast PNG encoding, or as the PNG it was offered in,
// so that it is stored and announced at once; this puts the smaller encoding of the same
// pixels in its place, when the row (by id) still holds `quick` and the new one is smaller.
// Same row, same pixels, no event.
void reencode_image_clip(database::DbState db, std::int64_t id, const std::string& quick);

// True when the data URL starting with `head` is a PNG of the fast encoding (its first
// compressed block marked as the fastest level), as the watcher stores images at first.
bool is_fast_png_data_url(std::string_view head);

// True when the data URL starting with `head` is an 8-bit RGBA PNG (by its header alone):
// one that may be opaque and then smaller as RGB.
bool is_rgba_png_data_url(std::string_view head);

// Looks once at each image clip stored after the last pass: those in the fast encoding and
// opaque RGBA ones get the smaller encoding. The highest id looked at is kept in the store,
// so a later pass reads no image twice. Nothing is done on a store open read-only. Returns
// how many images it decoded.
std::size_t reencode_unchecked_images(database::DbState db);

// reencode_unchecked_images as one job of `background`.
void reencode_quick_images(database::DbState db, const std::function<void(std::function<void()>)>& background);

}  // namespace clipboard
