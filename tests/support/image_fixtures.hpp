/*
 * Encodes small real PNG, TIFF and JPEG files in memory with libpng, libtiff and libjpeg, and
 * reads PNGs back with libpng. PngImage serves both as input to png_file and as the result of
 * read_png, which fills only the header fields and rows. tiff_file writes through a temporary
 * file, since libtiff is handed a descriptor, then reads the bytes back and deletes it. jpeg_file
 * compresses into a libjpeg memory buffer, and jpeg_claiming rewrites the size in that output's
 * frame header so the declared size no longer matches the data.
 */
#pragma once
// Small encoded images made with the image libraries directly, for decoder tests.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

namespace fixtures {

// A PNG to write or one read back: its header fields, transparency and packed rows.
struct PngImage {
  png_uint_32 width = 1;
  png_uint_32 height = 1;
  int color_type = PNG_COLOR_TYPE_RGBA;
  int bit_depth = 8;
  bool interlaced = false;
  // Written only when not empty; read_png leaves it empty.
  std::vector<png_color> palette;
  std::vector<unsigned char> trns_alpha;  // palette images: alpha per entry
  png_color_16 trns_color{};              // grey/RGB images: the transparent colour
  bool has_trns_color = false;
  // png_file takes the stride as rows.size() / height, so this must be height rows of equal
  // length: 2x3 RGBA at 8 bits is 24 bytes, 8 per row.
  std::vector<unsigned char> rows;  // packed rows in the PNG's own layout (16-bit big-endian)
  int filters = 0;                  // PNG_FILTER_* flags for the writer; 0 leaves libpng's choice
  std::string text;                 // written as a tEXt chunk before the image data when not empty
};

inline std::vector<unsigned char> png_file(const PngImage& spec) {
  std::vector<unsigned char> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Each block libpng emits is appended to out; no flush callback is needed for a vector.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep d, png_size_t n) {
        auto* o = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(p));
        o->insert(o->end(), d, d + n);
      },
      nullptr);
  png_set_IHDR(png, info, spec.width, spec.height, spec.bit_depth, spec.color_type,
               spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!spec.palette.empty()) {
    png_set_PLTE(png, info, spec.palette.data(), static_cast<int>(spec.palette.size()));
  }
  // An alpha table wins over trns_color when both are set.
  if (!spec.trns_alpha.empty()) {
    png_set_tRNS(png, info, spec.trns_alpha.data(), static_cast<int>(spec.trns_alpha.size()), nullptr);
  } else if (spec.has_trns_color) {
    png_set_tRNS(png, info, nullptr, 0, const_cast<png_color_16*>(&spec.trns_color));
  }
  if (spec.filters) png_set_filter(png, PNG_FILTER_TYPE_BASE, spec.filters);
  // Declared outside the if so it is still in scope when png_write_info runs.
  png_text comment{};
  if (!spec.text.empty()) {
    comment.compression = PNG_TEXT_COMPRESSION_NONE;
    comment.key = const_cast<char*>("Comment");
    comment.text = const_cast<char*>(spec.text.c_str());
    png_set_text(png, info, &comment, 1);
  }
  png_write_info(png, info);
  // png_write_image runs any Adam7 passes itself, so rows are the whole image even when
  // interlaced.
  const std::size_t stride = spec.rows.size() / spec.height;
  std::vector<png_bytep> rows(spec.height);
  for (png_uint_32 y = 0; y < spec.height; ++y) rows[y] = const_cast<png_bytep>(spec.rows.data() + y * stride);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Uses the PngImage defaults, 8-bit RGBA, so rgba must be w*h*4 bytes, top row first.
inline std::vector<unsigned char> rgba_png(png_uint_32 w, png_uint_32 h, const std::vector<unsigned char>& rgba) {
  PngImage spec;
  spec.width = w;
  spec.height = h;
  spec.rows = rgba;
  return png_file(spec);
}

// libpng's own reading of a PNG with no transformations: rows as stored (empty on an error).
inline PngImage read_png(const std::vector<unsigned char>& file) {
  struct Source {
    const std::vector<unsigned char>* data;
    // Starts past the signature, which is checked in memory and then declared consumed with
    // png_set_sig_bytes(8).
    std::size_t at = 8;
  } src{&file};
  PngImage spec;
  // A non-PNG returns the default spec with empty rows.
  if (file.size() < 8 || png_sig_cmp(file.data(), 0, 8) != 0) return spec;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng jumps back here on any error, including a short read from the callback below. Header
  // fields may already be set, but cleared rows tell the caller the read failed.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    spec.rows.clear();
    return spec;
  }
  png_set_read_fn(png, &src, [](png_structp p, png_bytep out, png_size_t n) {
    auto* s = static_cast<Source*>(png_get_io_ptr(p));
    // Written as n > size - at, which cannot underflow while at stays within the data.
    if (n > s->data->size() - s->at) png_error(p, "truncated");
    std::memcpy(out, s->data->data() + s->at, n);
    s->at += n;
  });
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);
  spec.width = png_get_image_width(png, info);
  spec.height = png_get_image_height(png, info);
  spec.color_type = png_get_color_type(png, info);
  spec.bit_depth = png_get_bit_depth(png, info);
  // Without transformations this is the stored row: width 3 at 1-bit grey is 1 byte, and width 2
  // at 16-bit RGB is 12.
  const std::size_t stride = png_get_rowbytes(png, info);
  spec.rows.resize(stride * spec.height);
  std::vector<png_bytep> rows(spec.height);
  for (png_uint_32 y = 0; y < spec.height; ++y) rows[y] = spec.rows.data() + y * stride;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return spec;
}

// A TIFF to write: layout fields and its 8-bit samples.
struct TiffImage {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint16_t spp = 3;
  std::uint16_t photometric = PHOTOMETRIC_RGB;
  std::uint16_t extra = 0;  // EXTRASAMPLE_* for the last sample, 0 for none
  std::uint16_t compression = COMPRESSION_NONE;
  bool tiled = false;  // 16x16 tiles
  std::vector<unsigned char> samples;  // contiguous 8-bit samples, rows from the top
};

inline std::vector<unsigned char> tiff_file(const TiffImage& spec) {
  // mkstemp replaces the X's in place, so path then names the created file for reopening and
  // removal.
  char path[] = "/tmp/quorvel-fixture-XXXXXX";
  const int fd = mkstemp(path);
  TIFF* tif = TIFFFdOpen(fd, path, "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, spec.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, spec.height);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spec.spp);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, spec.photometric);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, spec.compression);
  if (spec.extra) {
    std::uint16_t extra[] = {spec.extra};
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  // Bytes per image row: width 20 with 4 samples is 80.
  const std::size_t row = static_cast<std::size_t>(spec.width) * spec.spp;
  if (spec.tiled) {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
    // Edge tiles are zero-filled first, so with width 20 the second tile column copies x 16..19
    // and the rest stays 0.
    std::vector<unsigned char> tile(16 * 16 * spec.spp);
    for (std::uint32_t ty = 0; ty < spec.height; ty += 16) {
      for (std::uint32_t tx = 0; tx < spec.width; tx += 16) {
        std::fill(tile.begin(), tile.end(), 0);
        for (std::uint32_t y = ty; y < std::min(ty + 16, spec.height); ++y) {
          for (std::uint32_t x = tx; x < std::min(tx + 16, spec.width); ++x) {
            // The tile is laid out as 16 pixels per row: pixel (x, y) lands at ((y-ty)*16 +
            // (x-tx))*spp.
            std::memcpy(&tile[((y - ty) * 16 + (x - tx)) * spec.spp], &spec.samples[y * row + x * spec.spp], spec.spp);
          }
        }
        TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0);
      }
    }
  } else {
    // Two rows per strip, with scanlines written strictly in order from the top.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 2);
    std::vector<unsigned char> line(row);
    for (std::uint32_t y = 0; y < spec.height; ++y) {
      // Copies each row into a writable buffer, since TIFFWriteScanline takes a non-const pointer.
      std::memcpy(line.data(), spec.samples.data() + y * row, row);
      TIFFWriteScanline(tif, line.data(), y, 0);
    }
  }
  // Closing flushes the directory and closes fd, so the file is complete before it is reread by
  // path.
  TIFFClose(tif);
  std::vector<unsigned char> out;
  if (FILE* f = std::fopen(path, "rb")) {
    unsigned char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
  }
  std::remove(path);
  return out;
}

inline std::vector<unsigned char> jpeg_file(unsigned w, unsigned h, int components,
                                            const std::vector<unsigned char>& samples, bool progressive = false) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &mem, &size);
  cinfo.image_width = w;
  cinfo.image_height = h;
  cinfo.input_components = components;
  // Only 1 or 3 components match these colour spaces.
  cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // jpeg_set_defaults reads in_color_space, so it has to come after the input fields are set.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 100, TRUE);
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < h) {
    // Row offset is next_scanline*w*components: row 2 of an 8-wide RGB image starts at 48.
    JSAMPROW row = const_cast<JSAMPROW>(samples.data() + cinfo.next_scanline * w * components);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  // libjpeg allocated mem, so it is copied out and freed only after the compressor is destroyed.
  std::vector<unsigned char> out(mem, mem + size);
  jpeg_destroy_compress(&cinfo);
  std::free(mem);
  return out;
}

// A small JPEG whose frame header claims w x h.
inline std::vector<unsigned char> jpeg_claiming(std::uint16_t w, std::uint16_t h, bool progressive = false) {
  // The data is a plain 8x8 image of value 9; only the header is altered.
  std::vector<unsigned char> jpeg = jpeg_file(8, 8, 3, std::vector<unsigned char>(8 * 8 * 3, 9), progressive);
  for (std::size_t i = 0; i + 8 < jpeg.size(); ++i) {
    // Finds the first baseline (C0) or progressive (C2) frame marker; i + 8 < size keeps the four
    // patched bytes in range.
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
      // After the marker come a 2-byte length and a 1-byte precision, so height is at i+5..6 and
      // width at i+7..8, both big-endian.
      jpeg[i + 5] = static_cast<unsigned char>(h >> 8), jpeg[i + 6] = static_cast<unsigned char>(h);
      jpeg[i + 7] = static_cast<unsigned char>(w >> 8), jpeg[i + 8] = static_cast<unsigned char>(w);
      break;
    }
  }
  return jpeg;
}

}  // namespace fixtures
