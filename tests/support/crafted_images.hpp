/*
 * Builds PNG and TIFF files byte by byte, so the header can declare one size while the data holds
 * anything, including too little or an unfinished zlib stream. put_be32 and put_chunk frame PNG
 * chunks, png assembles signature, IHDR, an optional palette, one IDAT and IEND, and
 * unfinished_zlib_zeros makes IDAT payloads that stop short. tiff lays out a single little-endian
 * IFD, places values that don't fit in an entry after it, and points every strip or tile at one
 * shared data block.
 */
#pragma once
// Hand-built PNG and TIFF files that declare any size and carry whatever data is given,
// for the decoders' bound tests and the image memory benchmark.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace crafted {

using Bytes = std::vector<unsigned char>;

// Writes big-endian by taking the shifts 24, 16, 8, 0 in turn, so 0x01020304 becomes 01 02 03 04.
inline void put_be32(Bytes& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<unsigned char>(v >> s));
}

// The length counts only the data, while the CRC covers type and data; start marks where the type
// begins. An empty IEND comes out as 12 bytes: length 0, type, CRC.
inline void put_chunk(Bytes& out, const char* type, const Bytes& data) {
  put_be32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put_be32(out, static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// The start of a zlib stream of `raw_zeros` zero bytes, left unfinished: data that ends short.
inline Bytes unfinished_zlib_zeros(std::size_t raw_zeros) {
  z_stream z{};
  // Level 9 with no final flush: the stream keeps its header but gets no final block or checksum.
  deflateInit(&z, 9);
  // One zeroed MiB is fed repeatedly, so 3 MiB of raw zeros takes three deflate calls.
  const Bytes zeros(1 << 20, 0);
  // The output is sized from compressBound plus slack so the loop can keep deflating into one
  // buffer.
  Bytes out(compressBound(static_cast<uLong>(raw_zeros)) + 64);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  for (std::size_t left = raw_zeros; left > 0;) {
    const std::size_t n = left < zeros.size() ? left : zeros.size();
    z.next_in = const_cast<Bytef*>(zeros.data());
    z.avail_in = static_cast<uInt>(n);
    deflate(&z, Z_NO_FLUSH);
    left -= n;
  }
  // A sync flush pushes out all pending compressed bytes on a byte boundary without ending the
  // stream, so a decoder inflates every zero and then runs out of input. With raw_zeros 0 the loop
  // is skipped and only this flush writes anything.
  deflate(&z, Z_SYNC_FLUSH);
  // Trims the buffer to what deflate actually produced.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A PNG with the given header fields and one IDAT holding `idat` as it stands.
inline Bytes png(std::uint32_t w, std::uint32_t h, int bit_depth, int color_type, bool interlaced,
                 const Bytes& idat) {
  Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes ihdr;
  put_be32(ihdr, w);
  put_be32(ihdr, h);
  // Compression and filter method bytes are 0, and the interlace byte is 1 or 0.
  ihdr.insert(ihdr.end(), {static_cast<unsigned char>(bit_depth), static_cast<unsigned char>(color_type), 0, 0,
                           static_cast<unsigned char>(interlaced ? 1 : 0)});
  put_chunk(out, "IHDR", ihdr);
  // Indexed images get a two-entry palette, black and white, ahead of IDAT.
  if (color_type == 3) put_chunk(out, "PLTE", {0, 0, 0, 255, 255, 255});
  put_chunk(out, "IDAT", idat);
  put_chunk(out, "IEND", {});
  return out;
}

struct TiffLayout {
  std::uint32_t width = 1, height = 1;
  std::uint16_t spp = 3, bps = 8, compression = 1, photometric = 2;
  std::uint16_t extra = 0;          // ExtraSamples value, 0 for none
  std::uint32_t tile = 0;           // tile side; 0 for one strip of the whole image
};

// A little-endian TIFF whose every strip or tile points at the same `data`.
inline Bytes tiff(const TiffLayout& l, const Bytes& data) {
  // Tiles are counted by rounding up both ways: width 100, height 40, tile 16 gives 7 by 3, so 21
  // pieces.
  const std::uint32_t pieces = l.tile ? ((l.width + l.tile - 1) / l.tile) * ((l.height + l.tile - 1) / l.tile) : 1;
  struct Entry {
    std::uint16_t tag, type;
    std::uint32_t count;
    std::vector<std::uint32_t> values;
  };
  std::vector<Entry> entries = {
      {256, 4, 1, {l.width}}, {257, 4, 1, {l.height}}, {258, 3, l.spp, std::vector<std::uint32_t>(l.spp, l.bps)},
      {259, 3, 1, {l.compression}}, {262, 3, 1, {l.photometric}}};
  const std::uint16_t offsets_tag = l.tile ? 324 : 273, counts_tag = l.tile ? 325 : 279;
  entries.push_back({offsets_tag, 4, pieces, {}});  // filled below
  entries.push_back({277, 3, 1, {l.spp}});
  if (!l.tile) entries.push_back({278, 4, 1, {l.height}});
  if (!l.tile) entries.push_back({counts_tag, 4, pieces, std::vector<std::uint32_t>(pieces, std::uint32_t(data.size()))});
  entries.push_back({284, 3, 1, {1}});
  if (l.tile) {
    entries.push_back({322, 4, 1, {l.tile}});
    entries.push_back({323, 4, 1, {l.tile}});
    entries.push_back({counts_tag, 4, pieces, std::vector<std::uint32_t>(pieces, std::uint32_t(data.size()))});
  }
  if (l.extra) entries.push_back({338, 3, 1, {l.extra}});
  // TIFF readers expect IFD entries in ascending tag order. The loops below must see this same
  // order, because value offsets are handed out in it.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });

  // Type 3 values take two bytes each and the others four, so three 8-bit samples need 6 bytes and
  // go after the IFD.
  auto size_of = [](const Entry& e) { return e.count * (e.type == 3 ? 2u : 4u); };
  // Count field, 12 bytes per entry, then the next-IFD offset: 9 entries make 114 bytes.
  const std::uint32_t ifd_size = 2 + 12 * static_cast<std::uint32_t>(entries.size()) + 4;
  std::uint32_t extra_at = 8 + ifd_size;
  for (const auto& e : entries) extra_at += size_of(e) > 4 ? size_of(e) : 0;
  const std::uint32_t data_at = extra_at;
  for (auto& e : entries) {
    // Every piece gets the same offset, and the counts above all equal data.size(), so each strip
    // or tile reads the same bytes.
    if (e.tag == offsets_tag) e.values.assign(pieces, data_at);
  }

  // "II" marks little-endian, 42 is the TIFF magic, and the first IFD sits at offset 8.
  Bytes out = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto le = [&out](std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
  };
  Bytes values;
  std::uint32_t values_at = 8 + ifd_size;
  le(static_cast<std::uint32_t>(entries.size()), 2);
  for (const auto& e : entries) {
    le(e.tag, 2), le(e.type, 2), le(e.count, 4);
    const int width = e.type == 3 ? 2 : 4;
    if (size_of(e) <= 4) {
      for (auto v : e.values) le(v, width);
      // Values of four bytes or less go inline, left-aligned and zero-padded to four.
      for (std::uint32_t pad = size_of(e); pad < 4; ++pad) out.push_back(0);
    } else {
      // values_at starts where extra_at started and grows in the same entry order, so out-of-line
      // blocks land exactly before data_at.
      le(values_at, 4);
      for (auto v : e.values) {
        for (int i = 0; i < width; ++i) values.push_back(static_cast<unsigned char>(v >> (8 * i)));
      }
      values_at += size_of(e);
    }
  }
  // A zero next-IFD offset ends the file after one directory.
  le(0, 4);
  out.insert(out.end(), values.begin(), values.end());
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

}  // namespace crafted
