// TIFF (first directory) through libtiff, read from memory with per-handle silent error
// handlers. 8-bit contiguous RGB and grey strips are read as stored, the output growing row
// by row; everything else goes through libtiff's RGBA reader, whose premultiplied output is
// un-premultiplied. A large image from a small file is decoded once without keeping anything
// before its buffer is allocated.
#include <tiffio.h>

#include <algorithm>
#include <cstring>

#include "util/image_codec.hpp"

namespace util {
namespace {

struct MemoryFile {
  std::span<const unsigned char> data;
  toff_t offset = 0;
};

tsize_t mem_read(thandle_t h, tdata_t buf, tsize_t size) {
  auto* f = static_cast<MemoryFile*>(h);
  if (size <= 0 || f->offset >= f->data.size()) return 0;
  const auto n = std::min<toff_t>(static_cast<toff_t>(size), f->data.size() - f->offset);
  std::memcpy(buf, f->data.data() + f->offset, n);
  f->offset += n;
  return static_cast<tsize_t>(n);
}
tsize_t mem_write(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t mem_seek(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<MemoryFile*>(h);
  toff_t base = 0;
  if (whence == SEEK_CUR) base = f->offset;
  if (whence == SEEK_END) base = f->data.size();
  const auto delta = static_cast<std::int64_t>(off);
  if (delta < 0 && static_cast<toff_t>(-delta) > base) return static_cast<toff_t>(-1);
  f->offset = base + off;
  return f->offset;
}
int mem_close(thandle_t) { return 0; }
toff_t mem_size(thandle_t h) { return static_cast<MemoryFile*>(h)->data.size(); }
int mem_map(thandle_t h, tdata_t* base, toff_t* size) {
  // libtiff only reads through the mapping of a file opened for reading.
  auto* f = static_cast<MemoryFile*>(h);
  *base = const_cast<unsigned char*>(f->data.data());
  *size = f->data.size();
  return 1;
}
void mem_unmap(thandle_t, tdata_t, toff_t) {}

int silent(TIFF*, void*, const char*, const char*, va_list) { return 1; }

unsigned char unpremultiply(unsigned c, unsigned a) {
  if (a == 0) return 0;
  return static_cast<unsigned char>(std::min(255u, (c * 255 + a / 2) / a));
}

struct Layout {
  std::uint32_t width = 0, height = 0;
  std::uint16_t spp = 1, bps = 1, photometric = 0, planar = PLANARCONFIG_CONTIG;
  bool associated_alpha = false;
};

Layout read_layout(TIFF* tif) {
  Layout l;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.spp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bps);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &l.planar);
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l.photometric)) l.photometric = 0xFFFF;
  std::uint16_t extra_count = 0;
  std::uint16_t* extra = nullptr;
  if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra) && extra_count > 0) {
    l.associated_alpha = extra[0] == EXTRASAMPLE_ASSOCALPHA;
  }
  return l;
}

// Stored samples, one scanline at a time. Only for 8-bit contiguous RGB(A) or grey(+alpha).
bool read_direct(TIFF* tif, const Layout& l, RgbaImage& image) {
  std::vector<unsigned char> line(static_cast<std::size_t>(TIFFScanlineSize(tif)));
  if (line.size() < static_cast<std::size_t>(l.width) * l.spp) return false;
  const bool grey = l.photometric == PHOTOMETRIC_MINISBLACK;
  const bool alpha = l.spp == (grey ? 2 : 4);
  const std::size_t out_row = static_cast<std::size_t>(l.width) * 4;
  // Reserved, not filled: memory is touched only as rows arrive.
  image.bytes.reserve(out_row * l.height);
  for (std::uint32_t y = 0; y < l.height; ++y) {
    if (TIFFReadScanline(tif, line.data(), y, 0) < 0) return false;
    image.bytes.resize(image.bytes.size() + out_row);
    unsigned char* out = image.bytes.data() + y * out_row;
    for (std::uint32_t x = 0; x < l.width; ++x) {
      const unsigned char* in = line.data() + static_cast<std::size_t>(x) * l.spp;
      unsigned char* p = out + static_cast<std::size_t>(x) * 4;
      p[0] = in[0];
      p[1] = grey ? in[0] : in[1];
      p[2] = grey ? in[0] : in[2];
      p[3] = alpha ? in[l.spp - 1] : 255;
      if (alpha && l.associated_alpha) {
        for (int c = 0; c < 3; ++c) p[c] = unpremultiply(p[c], p[3]);
      }
    }
  }
  return true;
}

// libtiff's RGBA reader fills the image's own buffer (one packed uint32 per pixel), which is
// then unpacked in place, so no second image-sized buffer is needed.
bool read_through_rgba(TIFF* tif, const Layout& l, RgbaImage& image) {
  image.bytes.resize(static_cast<std::size_t>(l.width) * l.height * 4);
  auto* raster = reinterpret_cast<std::uint32_t*>(image.bytes.data());
  if (!TIFFReadRGBAImageOriented(tif, l.width, l.height, raster, ORIENTATION_TOPLEFT, 1)) return false;
  const std::size_t pixels = static_cast<std::size_t>(l.width) * l.height;
  for (std::size_t i = 0; i < pixels; ++i) {
    std::uint32_t px;
    std::memcpy(&px, image.bytes.data() + i * 4, 4);
    const unsigned a = TIFFGetA(px);
    unsigned char* p = image.bytes.data() + i * 4;
    p[0] = unpremultiply(TIFFGetR(px), a);
    p[1] = unpremultiply(TIFFGetG(px), a);
    p[2] = unpremultiply(TIFFGetB(px), a);
    p[3] = static_cast<unsigned char>(a);
  }
  return true;
}

// Every strip or tile has data inside the file; checked before the image is allocated.
bool data_present(TIFF* tif, toff_t file_size) {
  const std::uint32_t n = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  if (n == 0) return false;
  for (std::uint32_t i = 0; i < n; ++i) {
    const toff_t offset = TIFFGetStrileOffset(tif, i);
    const toff_t count = TIFFGetStrileByteCount(tif, i);
    if (count == 0 || offset > file_size || count > file_size - offset) return false;
  }
  return true;
}

// Decodes every strip (row by row) or tile into one scratch buffer and keeps nothing.
bool data_decodes(TIFF* tif, const Layout& l) {
  if (TIFFIsTiled(tif)) {
    const tmsize_t size = TIFFTileSize(tif);
    if (size <= 0 || static_cast<std::uint64_t>(size) > codec_detail::kUncheckedOutputBytes) return false;
    std::vector<unsigned char> tile(static_cast<std::size_t>(size));
    for (std::uint32_t t = 0; t < TIFFNumberOfTiles(tif); ++t) {
      if (TIFFReadEncodedTile(tif, t, tile.data(), size) != size) return false;
    }
    return true;
  }
  const tmsize_t size = TIFFScanlineSize(tif);
  if (size <= 0) return false;
  std::vector<unsigned char> line(static_cast<std::size_t>(size));
  const std::uint16_t planes = l.planar == PLANARCONFIG_SEPARATE ? l.spp : 1;
  for (std::uint16_t s = 0; s < planes; ++s) {
    for (std::uint32_t y = 0; y < l.height; ++y) {
      if (TIFFReadScanline(tif, line.data(), y, s) < 0) return false;
    }
  }
  return true;
}

bool direct_layout(TIFF* tif, const Layout& l) {
  if (l.bps != 8 || l.planar != PLANARCONFIG_CONTIG || TIFFIsTiled(tif)) return false;
  if (l.photometric == PHOTOMETRIC_RGB) return l.spp == 3 || l.spp == 4;
  if (l.photometric == PHOTOMETRIC_MINISBLACK) return l.spp == 1 || l.spp == 2;
  return false;
}

}  // namespace

namespace codec_detail {

std::optional<RgbaImage> decode_tiff(std::span<const unsigned char> encoded) {
  MemoryFile file{encoded};
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return std::nullopt;
  TIFFOpenOptionsSetErrorHandlerExtR(options, silent, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, silent, nullptr);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(kMaxEncodedImageBytes));
  TIFF* tif = TIFFClientOpenExt("memory", "r", &file, mem_read, mem_write, mem_seek, mem_close,
                                mem_size, mem_map, mem_unmap, options);
  TIFFOpenOptionsFree(options);
  if (!tif) return std::nullopt;

  std::optional<RgbaImage> result;
  try {
    const Layout l = read_layout(tif);
    const std::uint64_t rgba = static_cast<std::uint64_t>(l.width) * l.height * 4;
    if (image_size_allowed(l.width, l.height) && codec_detail::output_plausible(rgba, encoded.size()) &&
        data_present(tif, encoded.size()) &&
        (!codec_detail::output_needs_data_check(rgba, encoded.size()) || data_decodes(tif, l))) {
      RgbaImage image{l.width, l.height, {}};
      const bool ok = direct_layout(tif, l) ? read_direct(tif, l, image) : read_through_rgba(tif, l, image);
      if (ok) result = std::move(image);
    }
  } catch (...) {
    result.reset();
  }
  TIFFClose(tif);
  return result;
}

}  // namespace codec_detail
}  // namespace util
