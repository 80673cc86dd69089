// PNG reading through libpng's classic interface. libpng reports errors by longjmp, so the
// function that calls setjmp holds no objects with destructors; all state lives in a struct
// owned by the caller.
#include <png.h>

#include <csetjmp>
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
      st->image.bytes.reserve(row_bytes * height);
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

// The file with only its IHDR, IDAT and IEND chunks when it is a plain 8-bit RGBA PNG that
// is not interlaced (what encode_png_rgba writes); empty otherwise. `owned`, when given, holds
// the same bytes and is moved from when no chunk has to go.
std::vector<unsigned char> plain_rgba_png(std::span<const unsigned char> png, std::vector<unsigned char>* owned) {
  constexpr std::size_t kHeader = 8, kIhdrEnd = kHeader + 8 + 13 + 4;
  if (png.size() < kIhdrEnd || !chunk_is(png, kHeader, "IHDR") || be32(png, kHeader) != 13) return {};
  // bit depth 8, colour type 6 (RGBA), compression 0, filter 0, interlace 0
  const unsigned char* f = png.data() + kHeader + 16;
  if (f[0] != 8 || f[1] != 6 || f[2] != 0 || f[3] != 0 || f[4] != 0) return {};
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

}  // namespace

namespace codec_detail {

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
  PngReadState st;
  st.input = encoded;
  if (!read_png(&st)) return std::nullopt;
  try {
    st.image.png = plain_rgba_png(encoded, owned);
  } catch (...) {
    st.image.png.clear();  // only a shortcut for the encoder
  }
  return std::move(st.image);
}

}  // namespace codec_detail
}  // namespace util
