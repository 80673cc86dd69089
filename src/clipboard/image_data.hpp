#pragma once
// Image clips: RGBA images, their PNG data-URL form, and the fingerprint by which an image
// is recognised again.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/image_codec.hpp"
#include "util/result.hpp"

namespace clipboard {

// width, height, then width * height * 4 bytes of 8-bit RGBA (not premultiplied), top row first.
using ClipboardImage = util::RgbaImage;

inline constexpr std::string_view IMAGE_DATA_URL_PREFIX = "data:image/png;base64,";

// PNG, JPEG or TIFF bytes (format from the content) as RGBA; none when undecodable, zero
// sized or over the size bounds.
std::optional<ClipboardImage> rgba_from_encoded(std::span<const unsigned char> encoded);
// The same, taking the bytes (kept as the image's PNG without a copy when they are one).
std::optional<ClipboardImage> rgba_from_encoded(std::vector<unsigned char>&& encoded);

// "data:image/png;base64," and the base64 of a PNG of the image: the image's own PNG when it
// has one, else one encoded with the given effort, 8-bit RGB when the image is opaque and
// 8-bit RGBA otherwise. Either decodes to exactly the image's RGBA bytes.
util::Result<std::string> image_to_base64(const ClipboardImage& image,
                                          util::PngEffort effort = util::PngEffort::small);

// True when the image's own PNG is in the form the encoder writes (RGB for an opaque image,
// RGBA otherwise), so that encoding the pixels again gains nothing but compression.
bool own_png_in_stored_form(const ClipboardImage& image);

// The bytes inside an image data URL (or of a bare base64 text).
util::Result<std::vector<unsigned char>> decode_image_data_url(std::string_view text);

bool is_image_data_url(std::string_view text);

// SipHash-1-3, zero key, over the byte count (u64 little-endian) followed by the bytes.
std::uint64_t calculate_hash(std::span<const unsigned char> rgba);

}  // namespace clipboard
