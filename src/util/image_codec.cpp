/*
 * Picks a decoder from the input's leading bytes, then checks what it returns against the pixel
 * bound and the RGBA length, so a caller never receives an image whose bytes disagree with its
 * sides. The moving overload lends its vector to the PNG path, which may take it over as the
 * image's png. The remaining functions steer the allocator and the kernel for large pixel buffers.
 */
#include "util/image_codec.hpp"

#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>

namespace util {
namespace {

bool starts_with(std::span<const unsigned char> data, std::span<const unsigned char> magic) {
  // The size test comes first so std::equal never reads past a short input.
  return data.size() >= magic.size() && std::equal(magic.begin(), magic.end(), data.begin());
}

constexpr std::array<unsigned char, 8> kPngMagic = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::array<unsigned char, 3> kJpegMagic = {0xFF, 0xD8, 0xFF};
constexpr std::array<unsigned char, 4> kTiffLittle = {'I', 'I', 0x2A, 0x00};
constexpr std::array<unsigned char, 4> kTiffBig = {'M', 'M', 0x00, 0x2A};
constexpr std::array<unsigned char, 4> kBigTiffLittle = {'I', 'I', 0x2B, 0x00};
constexpr std::array<unsigned char, 4> kBigTiffBig = {'M', 'M', 0x00, 0x2B};

}  // namespace

bool image_size_allowed(std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0) return false;
  // Dividing instead of multiplying cannot overflow: width 2^20 allows a height of at most 2^27 /
  // 2^20 = 128, so 256 is refused.
  return width <= kMaxImagePixels && height <= kMaxImagePixels / width;
}

namespace {

std::optional<RgbaImage> decode(std::span<const unsigned char> encoded, std::vector<unsigned char>* owned) {
  // Refused before any signature is looked at or any decoder allocates.
  if (encoded.size() > kMaxEncodedImageBytes) return std::nullopt;
  std::optional<RgbaImage> image;
  if (starts_with(encoded, kPngMagic)) {
    image = codec_detail::decode_png(encoded, owned);
  } else if (starts_with(encoded, kJpegMagic)) {
    image = codec_detail::decode_jpeg(encoded);
  } else if (starts_with(encoded, kTiffLittle) || starts_with(encoded, kTiffBig) ||
             starts_with(encoded, kBigTiffLittle) || starts_with(encoded, kBigTiffBig)) {
    image = codec_detail::decode_tiff(encoded);
  }
  // Applied to every decoder's result; unrecognised input never set `image` and falls through as
  // none.
  if (image && (!image_size_allowed(image->width, image->height) ||
                image->bytes.size() != image->width * image->height * 4)) {
    return std::nullopt;
  }
  return image;
}

}  // namespace

std::optional<RgbaImage> decode_image(std::span<const unsigned char> encoded) { return decode(encoded, nullptr); }

std::optional<RgbaImage> decode_image(std::vector<unsigned char>&& encoded) {
  // The span views the same bytes that `encoded` holds, as decode_png requires of `owned`.
  const std::span<const unsigned char> view(encoded);
  return decode(view, &encoded);
}

void reserve_image_buffer(std::vector<unsigned char>& buffer, std::size_t bytes) {
  buffer.reserve(bytes);
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t kHuge = 2u << 20;
  // From 4 MiB up, the buffer always contains at least one whole aligned 2 MiB page.
  if (bytes < 2 * kHuge) return;
  const auto start = reinterpret_cast<std::uintptr_t>(buffer.data());
  // Start rounded up and end rounded down to 2 MiB: a 6 MiB buffer at 0x1234000 gives 0x1400000 to
  // 0x1800000, so 4 MiB is advised.
  const std::uintptr_t first = (start + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t end = (start + bytes) & ~(kHuge - 1);
  // Only a hint: without it the kernel may still back the buffer with small pages.
  if (end > first) (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#endif
}

void map_large_blocks_separately() {
#ifdef __GLIBC__
  // A fixed threshold: glibc would otherwise raise it after the first large free, and the
  // image buffers of the capture and encoder threads then stay in their arenas once freed.
  (void)mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
}

void release_freed_memory() {
#ifdef __GLIBC__
  // An argument of 0 keeps no extra room at the top of the heap.
  malloc_trim(0);
#endif
}

}  // namespace util
