#pragma once
// Image decoding to exact 8-bit RGBA (never premultiplied, no gamma or colour management)
// and PNG encoding. The one decoder every caller uses; input is bounded before allocating.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "util/result.hpp"

namespace util {

struct RgbaImage {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::vector<unsigned char> bytes;  // width * height * 4, rows from the top
};

constexpr std::size_t kMaxEncodedImageBytes = 256u << 20;
constexpr std::uint64_t kMaxImagePixels = 1ull << 27;

// True when a width x height image is within the pixel bound (and neither side is 0).
bool image_size_allowed(std::uint64_t width, std::uint64_t height);

// PNG, JPEG or TIFF recognised from the content. Anything else, damaged or oversized input,
// or a zero-sized image gives none. Never prints, never aborts.
std::optional<RgbaImage> decode_image(std::span<const unsigned char> encoded);

// A PNG file (colour type RGBA, 8 bits, not interlaced, only IHDR/IDAT/IEND) of `rgba`,
// which holds at least width * height * 4 bytes. Errors carry the encoder's message.
Result<std::vector<unsigned char>> encode_png_rgba(std::uint32_t width, std::uint32_t height,
                                                   std::span<const unsigned char> rgba);

namespace codec_detail {
std::optional<RgbaImage> decode_png(std::span<const unsigned char> encoded);
std::optional<RgbaImage> decode_jpeg(std::span<const unsigned char> encoded);
std::optional<RgbaImage> decode_tiff(std::span<const unsigned char> encoded);
}  // namespace codec_detail

}  // namespace util
