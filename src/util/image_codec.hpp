#pragma once
// Image decoding to exact 8-bit RGBA (never premultiplied, no gamma or colour management)
// and PNG encoding. The one decoder every caller uses; input is bounded before allocating.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "util/result.hpp"

namespace util {

struct RgbaImage {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::vector<unsigned char> bytes;  // width * height * 4, rows from the top
  // When the image was decoded from a plain 8-bit RGBA or RGB PNG (not interlaced, no tRNS):
  // that file with only its IHDR, IDAT and IEND chunks, which encodes exactly `bytes`.
  // Empty otherwise.
  std::vector<unsigned char> png{};
};

constexpr std::size_t kMaxEncodedImageBytes = 256u << 20;
constexpr std::uint64_t kMaxImagePixels = 1ull << 27;

// True when a width x height image is within the pixel bound (and neither side is 0).
bool image_size_allowed(std::uint64_t width, std::uint64_t height);

// PNG, JPEG or TIFF recognised from the content. Anything else, damaged or oversized input,
// or a zero-sized image gives none. Never prints, never aborts.
std::optional<RgbaImage> decode_image(std::span<const unsigned char> encoded);
// The same, taking the input: a plain RGBA PNG becomes the image's `png` without a copy.
std::optional<RgbaImage> decode_image(std::vector<unsigned char>&& encoded);

// small: adaptive filters and thorough compression (a 4K screenshot costs about 2 s of CPU);
// fast: the same filters and the quickest compression, some 20-30% larger, for a first copy.
enum class PngEffort { small, fast };

// A PNG file (colour type RGBA, 8 bits, not interlaced, only IHDR/IDAT/IEND) of `rgba`,
// which holds at least width * height * 4 bytes. Deterministic; uses several threads for
// large images. Errors carry the encoder's message.
Result<std::vector<unsigned char>> encode_png_rgba(std::uint32_t width, std::uint32_t height,
                                                   std::span<const unsigned char> rgba,
                                                   PngEffort effort = PngEffort::small);
// The same, but an image whose every alpha is 255 is written as 8-bit RGB (colour type 2,
// no tRNS), which decodes to the very same RGBA bytes in a quarter less raw data.
Result<std::vector<unsigned char>> encode_png(std::uint32_t width, std::uint32_t height,
                                              std::span<const unsigned char> rgba, PngEffort effort = PngEffort::small);
// True when every fourth byte (the alpha of each RGBA pixel) is 255.
bool is_opaque(std::span<const unsigned char> rgba);

// Reserves (does not fill) room for `bytes` in an empty buffer, asking the kernel for huge
// pages when it is large: tens of megabytes of pixels are otherwise first touched one small
// page at a time, which costs more than decoding them where page faults are dear.
void reserve_image_buffer(std::vector<unsigned char>& buffer, std::size_t bytes);

// Gives the pages of freed memory back to the system. Large image buffers freed by one
// thread otherwise stay with the allocator, and the process keeps their size.
void release_freed_memory();
// For the program's start: every block of 1 MiB or more gets mappings of its own, given
// back to the system when freed (images, their PNG and data URL, whatever thread frees them).
void map_large_blocks_separately();

namespace codec_detail {
// A decoder first decodes without keeping anything, to show that the data is there, when
// the image would be large and its input small for it: a few bytes of a damaged or crafted
// file must not cost the memory of the size it declares.
constexpr std::uint64_t kUncheckedOutputBytes = 16u << 20;
constexpr std::uint64_t kMaxUncheckedRatio = 64;
inline bool output_needs_data_check(std::uint64_t rgba_bytes, std::size_t encoded_bytes) {
  return rgba_bytes > kUncheckedOutputBytes && rgba_bytes / kMaxUncheckedRatio > encoded_bytes;
}

// An image of over 64 MiB that is more than 1024 times its encoded size counts as
// undecodable: deflate packs at most about 1032:1, so only low bit depths, palettes or
// repeated tiles get there, and such files are made to cost memory, not to be looked at.
constexpr std::uint64_t kPlausibleOutputBytes = 64u << 20;
constexpr std::uint64_t kMaxExpansion = 1024;
inline bool output_plausible(std::uint64_t rgba_bytes, std::size_t encoded_bytes) {
  return rgba_bytes <= kPlausibleOutputBytes || rgba_bytes / kMaxExpansion <= encoded_bytes;
}

// `owned`, when given, holds the encoded bytes and may be moved into the image's `png`.
std::optional<RgbaImage> decode_png(std::span<const unsigned char> encoded, std::vector<unsigned char>* owned);
// The two roads decode_png takes. Direct: an 8-bit RGB or RGBA PNG, not interlaced, without
// tRNS, of at most 64 MiB of RGBA, inflated in one go; none for any other file and for any
// fault (decode_png then asks libpng). libpng: every PNG, with the usual checks.
std::optional<RgbaImage> decode_png_direct(std::span<const unsigned char> encoded);
std::optional<RgbaImage> decode_png_libpng(std::span<const unsigned char> encoded);
std::optional<RgbaImage> decode_jpeg(std::span<const unsigned char> encoded);
std::optional<RgbaImage> decode_tiff(std::span<const unsigned char> encoded);

// The Paeth predictor of a byte from its left (a), upper (b) and upper-left (c) neighbours.
inline unsigned char paeth(int a, int b, int c) {
  // |p - a|, |p - b| and |p - c| for p = a + b - c, chosen without branches.
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  const int b_or_c = pb <= pc ? b : c;
  return static_cast<unsigned char>(pa <= pb && pa <= pc ? a : b_or_c);
}

}  // namespace codec_detail

}  // namespace util
