// PNG through libpng's classic interface. libpng reports errors by longjmp, so the functions
// that call setjmp hold no objects with destructors; all state lives in a struct owned by
// the caller.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <string>

#include "util/image_codec.hpp"

namespace util {
namespace {

struct PngReadState {
  std::span<const unsigned char> input;
  std::size_t offset = 0;
  RgbaImage image;
};

struct PngWriteState {
  std::vector<unsigned char> output;
  std::vector<png_bytep> rows;
  char message[256] = {};
};

void silent_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void silent_warning(png_structp, png_const_charp) {}

void write_error(png_structp png, png_const_charp message) {
  auto* st = static_cast<PngWriteState*>(png_get_error_ptr(png));
  std::strncpy(st->message, message ? message : "PNG encoding failed", sizeof st->message - 1);
  png_longjmp(png, 1);
}

void read_from_memory(png_structp png, png_bytep out, png_size_t length) {
  auto* st = static_cast<PngReadState*>(png_get_io_ptr(png));
  if (length > st->input.size() - st->offset) png_error(png, "truncated");
  std::memcpy(out, st->input.data() + st->offset, length);
  st->offset += length;
}

void write_to_memory(png_structp png, png_bytep data, png_size_t length) {
  auto* st = static_cast<PngWriteState*>(png_get_io_ptr(png));
  try {
    st->output.insert(st->output.end(), data, data + length);
  } catch (...) {
    png_error(png, "out of memory");
  }
}

void flush_nothing(png_structp) {}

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
  if (!image_size_allowed(width, height)) png_error(png, "size");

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
    st->image.width = width;
    st->image.height = height;
    // Reserved, not filled: memory is touched only as rows arrive, so a damaged file that
    // claims a large size fails before it costs much.
    st->image.bytes.reserve(row_bytes * height);
    if (interlaced) st->image.bytes.resize(row_bytes * height);
  } catch (...) {
    allocated = false;
  }
  if (!allocated) png_error(png, "out of memory");
  if (interlaced) {
    for (int pass = 0; pass < passes; ++pass) {
      for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, st->image.bytes.data() + y * row_bytes, nullptr);
    }
  } else {
    for (png_uint_32 y = 0; y < height; ++y) {
      st->image.bytes.resize(st->image.bytes.size() + row_bytes);  // within the reserved capacity
      png_read_row(png, st->image.bytes.data() + y * row_bytes, nullptr);
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

bool write_png(PngWriteState* st, png_uint_32 width, png_uint_32 height) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, st, write_error, silent_warning);
  if (!png) {
    std::strcpy(st->message, "Failed to create PNG encoder");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    std::strcpy(st->message, "Failed to create PNG encoder");
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, st, write_to_memory, flush_nothing);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // One fixed filter and a light zlib level: about 3x faster than the adaptive default on
  // screenshots, with files no larger.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_compression_level(png, 3);
  png_write_info(png, info);
  png_write_image(png, st->rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

namespace codec_detail {

std::optional<RgbaImage> decode_png(std::span<const unsigned char> encoded) {
  PngReadState st;
  st.input = encoded;
  if (!read_png(&st)) return std::nullopt;
  return std::move(st.image);
}

}  // namespace codec_detail

Result<std::vector<unsigned char>> encode_png_rgba(std::uint32_t width, std::uint32_t height,
                                                   std::span<const unsigned char> rgba) {
  if (width == 0 || height == 0) return err("Invalid image dimensions");
  const std::uint64_t row = static_cast<std::uint64_t>(width) * 4;
  if (rgba.size() / row < height) return err("Not enough pixel data");
  PngWriteState st;
  st.rows.resize(height);
  for (std::uint32_t y = 0; y < height; ++y) {
    // libpng only reads rows when writing; the cast drops const for its interface.
    st.rows[y] = const_cast<png_bytep>(rgba.data() + y * row);
  }
  if (!write_png(&st, width, height)) return err(st.message);
  return std::move(st.output);
}

}  // namespace util
