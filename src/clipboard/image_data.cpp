/*
 * Converts between encoded images and RGBA clips. Decoding goes to the shared codec.
 * image_to_base64 builds a PNG data URL and reuses the image's own PNG when there is one. The
 * data-URL helpers strip or recognise the "data:" header. calculate_hash feeds the byte count
 * ahead of the bytes, so the length is part of the fingerprint.
 */
#include "clipboard/image_data.hpp"

#include <limits>

#include "util/base64.hpp"
#include "util/siphash.hpp"
#include "util/unicode.hpp"

namespace clipboard {

std::optional<ClipboardImage> rgba_from_encoded(std::span<const unsigned char> encoded) {
  return util::decode_image(encoded);
}

std::optional<ClipboardImage> rgba_from_encoded(std::vector<unsigned char>&& encoded) {
  return util::decode_image(std::move(encoded));
}

util::Result<std::string> image_to_base64(const ClipboardImage& image, util::PngEffort effort) {
  constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
  const std::uint64_t w = image.width;
  const std::uint64_t h = image.height;
  // A side that does not fit the encoder's 32-bit fields would silently encode another image.
  const bool fits = w <= kMax && h <= kMax && (w == 0 || h <= std::numeric_limits<std::uint64_t>::max() / 4 / w);
  // Bytes beyond w * h * 4 are allowed and ignored; fewer are refused.
  if (!fits || image.bytes.size() < w * h * 4) {
    return util::err("Failed to create ImageBuffer from raw bytes");
  }
  // A decoded plain PNG encodes these very pixels: its bytes are kept.
  std::vector<unsigned char> encoded;
  std::span<const unsigned char> png = image.png;
  if (png.empty()) {
    auto made = util::encode_png(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
                                 std::span(image.bytes).first(w * h * 4), effort);
    if (!made) return util::err(made.error());
    encoded = std::move(*made);
    png = encoded;
  }
  std::string out;
  // Base64 turns each 3 bytes into 4 characters, with the last group padded: a 10-byte PNG gives
  // (10 + 2) / 3 * 4 = 16 characters.
  out.reserve(IMAGE_DATA_URL_PREFIX.size() + (png.size() + 2) / 3 * 4);
  out = IMAGE_DATA_URL_PREFIX;
  util::base64::encode_append(png, out);
  return out;
}

bool own_png_in_stored_form(const ClipboardImage& image) {
  constexpr std::size_t kColourType = 25;  // signature (8), IHDR length and type (8), width, height, depth
  if (image.png.size() <= kColourType) return false;
  const unsigned char type = image.png[kColourType];
  // In a PNG header, colour type 2 is RGB and 6 is RGBA. RGBA counts as the stored form only when
  // some pixel is not opaque.
  return type == 2 || (type == 6 && !util::is_opaque(image.bytes));
}

util::Result<std::vector<unsigned char>> decode_image_data_url(std::string_view text) {
  const std::string_view t = util::unicode::trim_white_space(text);
  std::string_view payload = t;
  if (const auto comma = t.find(','); comma != std::string_view::npos) {
    const std::string_view header = t.substr(0, comma);
    // The header is dropped when the text starts with "data:" or the part before the comma
    // mentions "image". Otherwise the whole text is decoded as bare base64.
    if ((comma >= 5 && t.starts_with("data:")) || header.find("image") != std::string_view::npos) {
      payload = t.substr(comma + 1);
    }
  }
  // White space inside the payload, such as the line breaks of wrapped base64, is removed before
  // decoding.
  auto bytes = util::base64::decode(util::unicode::remove_white_space(payload));
  if (!bytes) return util::err("Failed to decode base64 image data: " + bytes.error());
  return bytes;
}

bool is_image_data_url(std::string_view text) {
  const std::string_view t = util::unicode::trim_white_space(text);
  return t.starts_with("data:image/") ||
         (t.starts_with("data:") && t.find(";base64,") != std::string_view::npos);
}

std::uint64_t calculate_hash(std::span<const unsigned char> rgba) {
  unsigned char prefix[8];
  std::uint64_t n = rgba.size();
  for (auto& b : prefix) {
    // The length goes in as 8 little-endian bytes: 16 bytes of RGBA give 0x10 followed by seven
    // zero bytes.
    b = static_cast<unsigned char>(n & 0xFF);
    n >>= 8;
  }
  util::SipHasher13 hasher(0, 0);
  hasher.update(prefix);
  hasher.update(rgba);
  return hasher.finish();
}

}  // namespace clipboard
