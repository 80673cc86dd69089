// PNG reading. The common case (8-bit RGB or RGBA, not interlaced, nothing that changes the
// pixels) is inflated in one go and unfiltered here; everything else, and anything that looks
// wrong, goes through libpng's classic interface, which decides. libpng reports errors by
// longjmp, so the function that calls setjmp holds no objects with destructors; all state
// lives in a struct owned by the caller.
#include <libdeflate.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "util/image_codec.hpp"

namespace util {
namespace {

struct PngReadState {
  std::span<const unsigned char> input;
  std::size_t offset = 0;
  // Decode every row into one scratch row and keep nothing: shows that the data is there.
  bool check_only = false;
  RgbaImage image;
  std::vector<unsigned char> scratch;
};

void silent_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void silent_warning(png_structp, png_const_charp) {}

void read_from_memory(png_structp png, png_bytep out, png_size_t length) {
  auto* st = static_cast<PngReadState*>(png_get_io_ptr(png));
  if (length > st->input.size() - st->offset) png_error(png, "truncated");
  std::memcpy(out, st->input.data() + st->offset, length);
  st->offset += length;
}

bool read_png(PngReadState* st) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, st, silent_error, silent_warning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, st, read_from_memory);
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  if (!image_size_allowed(width, height) ||
      !codec_detail::output_plausible(std::uint64_t{width} * height * 4, st->input.size())) {
    png_error(png, "size");
  }

  png_set_expand(png);
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  const int passes = png_set_interlace_handling(png);
  const bool interlaced = passes > 1;
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<png_size_t>(width) * 4) png_error(png, "layout");

  const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
  bool allocated = true;
  try {
    if (st->check_only) {
      st->scratch.resize(row_bytes);
    } else {
      st->image.width = width;
      st->image.height = height;
      // Reserved, not filled: memory is touched only as rows arrive. The passes of an
      // interlaced image each touch the whole image.
      reserve_image_buffer(st->image.bytes, row_bytes * height);
      if (interlaced) st->image.bytes.resize(row_bytes * height);
    }
  } catch (...) {
    allocated = false;
  }
  if (!allocated) png_error(png, "out of memory");
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y) {
      png_bytep row = st->scratch.data();
      if (!st->check_only) {
        // Within the reserved capacity, so this neither allocates nor throws.
        if (!interlaced) st->image.bytes.resize(st->image.bytes.size() + row_bytes);
        row = st->image.bytes.data() + y * row_bytes;
      }
      png_read_row(png, row, nullptr);
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

std::uint32_t be32(std::span<const unsigned char> b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

bool chunk_is(std::span<const unsigned char> b, std::size_t at, const char* type) {
  return std::memcmp(b.data() + at + 4, type, 4) == 0;
}

// The file with only its IHDR, IDAT and IEND chunks when it is a plain 8-bit RGBA or RGB PNG
// that is not interlaced (what encode_png writes); empty otherwise, and for an RGB file with
// a tRNS chunk (its colour key makes pixels transparent). `owned`, when given, holds the same
// bytes and is moved from when no chunk has to go.
std::vector<unsigned char> plain_png(std::span<const unsigned char> png, std::vector<unsigned char>* owned) {
  constexpr std::size_t kHeader = 8, kIhdrEnd = kHeader + 8 + 13 + 4;
  if (png.size() < kIhdrEnd || !chunk_is(png, kHeader, "IHDR") || be32(png, kHeader) != 13) return {};
  // bit depth 8, colour type 6 (RGBA) or 2 (RGB), compression 0, filter 0, interlace 0
  const unsigned char* f = png.data() + kHeader + 16;
  if (f[0] != 8 || (f[1] != 6 && f[1] != 2) || f[2] != 0 || f[3] != 0 || f[4] != 0) return {};
  std::vector<std::pair<std::size_t, std::size_t>> keep = {{0, kIhdrEnd}};  // (start, size)
  bool in_idat = false, after_idat = false, dropped = false;
  for (std::size_t at = kIhdrEnd; at + 12 <= png.size();) {
    const std::uint64_t size = std::uint64_t{be32(png, at)} + 12;
    if (size > png.size() - at) return {};
    if (chunk_is(png, at, "IEND")) {
      if (!in_idat) return {};
      keep.emplace_back(at, 12);
      if (owned && !dropped) {
        owned->resize(at + 12);
        return std::move(*owned);
      }
      std::vector<unsigned char> out;
      std::size_t total = 0;
      for (auto [start, n] : keep) total += n;
      out.reserve(total);
      for (auto [start, n] : keep) out.insert(out.end(), png.begin() + start, png.begin() + start + n);
      return out;
    }
    if (chunk_is(png, at, "tRNS")) return {};
    if (chunk_is(png, at, "IDAT")) {
      if (after_idat) return {};  // IDAT chunks must follow one another
      in_idat = true;
      keep.emplace_back(at, size);
    } else {
      after_idat = in_idat;
      dropped = true;
    }
    at += size;
  }
  return {};
}


// --- The direct road --------------------------------------------------------------------

constexpr std::uint64_t kDirectMaxRgbaBytes = 64u << 20;

bool crc_ok(std::span<const unsigned char> b, std::size_t at, std::uint32_t length) {
  return libdeflate_crc32(0, b.data() + at + 4, std::size_t{length} + 4) == be32(b, at + 8 + length);
}

// Unfilters one row of `channels` (3 or 4) bytes per pixel from `src` into RGBA `dst`, with
// `up` the RGBA row above (zeros for the first). `src` may lie inside the buffer at or after
// `dst`: each pixel is read whole before it is written.
template <int F, int Channels>
void unfilter_row(const unsigned char* src, unsigned char* dst, const unsigned char* up, std::size_t width) {
  unsigned char left[4] = {0, 0, 0, 0}, upper_left[4] = {0, 0, 0, 0};
  for (std::size_t x = 0; x < width; ++x, src += Channels, dst += 4, up += 4) {
    unsigned char in[4];
    for (int c = 0; c < Channels; ++c) in[c] = src[c];
    for (int c = 0; c < Channels; ++c) {
      const int a = left[c], b = up[c];
      int predicted = 0;
      if constexpr (F == 1) predicted = a;
      if constexpr (F == 2) predicted = b;
      if constexpr (F == 3) predicted = (a + b) >> 1;
      if constexpr (F == 4) predicted = codec_detail::paeth(a, b, upper_left[c]);
      left[c] = static_cast<unsigned char>(in[c] + predicted);
      upper_left[c] = static_cast<unsigned char>(b);
      dst[c] = left[c];
    }
    if constexpr (Channels == 3) dst[3] = 0xFF;
  }
}

template <int Channels>
bool unfilter_rows(unsigned char* buffer, std::size_t filtered_at, std::size_t width, std::size_t height) {
  const std::size_t in_row = width * Channels + 1, out_row = width * 4;
  const std::vector<unsigned char> zeros(out_row, 0);
  for (std::size_t y = 0; y < height; ++y) {
    const unsigned char* src = buffer + filtered_at + y * in_row;
    unsigned char* dst = buffer + y * out_row;
    const unsigned char* up = y > 0 ? dst - out_row : zeros.data();
    switch (src[0]) {
      case 0: unfilter_row<0, Channels>(src + 1, dst, up, width); break;
      case 1: unfilter_row<1, Channels>(src + 1, dst, up, width); break;
      case 2: unfilter_row<2, Channels>(src + 1, dst, up, width); break;
      case 3: unfilter_row<3, Channels>(src + 1, dst, up, width); break;
      case 4: unfilter_row<4, Channels>(src + 1, dst, up, width); break;
      default: return false;
    }
  }
  return true;
}

}  // namespace

namespace codec_detail {

std::optional<RgbaImage> decode_png_direct(std::span<const unsigned char> png) {
  constexpr std::size_t kHeader = 8, kIhdrEnd = kHeader + 8 + 13 + 4;
  static constexpr unsigned char kSignature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (png.size() < kIhdrEnd || std::memcmp(png.data(), kSignature, kHeader) != 0 || !chunk_is(png, kHeader, "IHDR") ||
      be32(png, kHeader) != 13 || !crc_ok(png, kHeader, 13)) {
    return std::nullopt;
  }
  const std::uint32_t width = be32(png, 16), height = be32(png, 20);
  // bit depth 8, colour type 2 (RGB) or 6 (RGBA), compression 0, filter 0, interlace 0
  const unsigned char* f = png.data() + 24;
  if (f[0] != 8 || (f[1] != 2 && f[1] != 6) || f[2] != 0 || f[3] != 0 || f[4] != 0) return std::nullopt;
  if (width > 0x7fffffffu || height > 0x7fffffffu || !image_size_allowed(width, height)) return std::nullopt;
  const std::uint64_t rgba_bytes = std::uint64_t{width} * height * 4;
  if (rgba_bytes > kDirectMaxRgbaBytes || output_needs_data_check(rgba_bytes, png.size())) return std::nullopt;
  const std::size_t channels = f[1] == 6 ? 4 : 3;

  // The IDAT chunks (one after another, each with its CRC), up to the first chunk after them.
  std::vector<std::span<const unsigned char>> parts;
  std::size_t idat_bytes = 0;
  for (std::size_t at = kIhdrEnd; at + 12 <= png.size();) {
    const std::uint32_t length = be32(png, at);
    if (length > 0x7fffffffu || std::size_t{length} + 12 > png.size() - at) return std::nullopt;
    const bool idat = chunk_is(png, at, "IDAT");
    if (!idat && !parts.empty()) break;
    const bool critical = (png[at + 4] & 0x20) == 0;
    // tRNS gives RGB pixels an alpha; unknown critical chunks and damage are libpng's to judge.
    if (chunk_is(png, at, "tRNS") || (critical && !idat && !chunk_is(png, at, "PLTE")) ||
        ((critical || idat) && !crc_ok(png, at, length))) {
      return std::nullopt;
    }
    if (idat) {
      parts.push_back(png.subspan(at + 8, length));
      idat_bytes += length;
    }
    at += std::size_t{length} + 12;
  }
  if (parts.empty()) return std::nullopt;

  try {
    std::vector<unsigned char> joined;
    std::span<const unsigned char> stream = parts.front();
    if (parts.size() > 1) {
      joined.reserve(idat_bytes);
      for (auto part : parts) joined.insert(joined.end(), part.begin(), part.end());
      stream = joined;
    }
    // One buffer: the filtered rows are inflated into its end and unfiltered towards its
    // start, each RGBA row landing before the filtered bytes still to be read.
    const std::size_t filtered = std::size_t{height} * (std::size_t{width} * channels + 1);
    const std::size_t total = std::max<std::size_t>(filtered, static_cast<std::size_t>(rgba_bytes));
    RgbaImage image;
    image.width = width;
    image.height = height;
    reserve_image_buffer(image.bytes, total);
    image.bytes.resize(total);
    const std::size_t filtered_at = total - filtered;
    libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
    if (!inflater) return std::nullopt;
    const auto inflated = libdeflate_zlib_decompress(inflater, stream.data(), stream.size(),
                                                     image.bytes.data() + filtered_at, filtered, nullptr);
    libdeflate_free_decompressor(inflater);
    if (inflated != LIBDEFLATE_SUCCESS) return std::nullopt;
    const bool ok = channels == 4 ? unfilter_rows<4>(image.bytes.data(), filtered_at, width, height)
                                  : unfilter_rows<3>(image.bytes.data(), filtered_at, width, height);
    if (!ok) return std::nullopt;
    image.bytes.resize(static_cast<std::size_t>(rgba_bytes));
    return image;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

std::optional<RgbaImage> decode_png(std::span<const unsigned char> encoded, std::vector<unsigned char>* owned) {
  // Header fields straight from the IHDR chunk, which must come first.
  if (encoded.size() >= 29 && image_size_allowed(be32(encoded, 16), be32(encoded, 20))) {
    const std::uint64_t rgba = std::uint64_t{be32(encoded, 16)} * be32(encoded, 20) * 4;
    const bool interlaced = encoded[28] != 0;
    if (interlaced ? rgba > kUncheckedOutputBytes : output_needs_data_check(rgba, encoded.size())) {
      PngReadState check;
      check.input = encoded;
      check.check_only = true;
      if (!read_png(&check)) return std::nullopt;
    }
  }
  std::optional<RgbaImage> image = decode_png_direct(encoded);
  if (!image) image = decode_png_libpng(encoded);
  if (!image) return std::nullopt;
  try {
    image->png = plain_png(encoded, owned);
  } catch (...) {
    image->png.clear();  // only a shortcut for the encoder
  }
  return image;
}

std::optional<RgbaImage> decode_png_libpng(std::span<const unsigned char> encoded) {
  PngReadState st;
  st.input = encoded;
  if (!read_png(&st)) return std::nullopt;
  return std::move(st.image);
}

}  // namespace codec_detail
}  // namespace util
