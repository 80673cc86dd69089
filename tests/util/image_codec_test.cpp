/*
 * Tests the image codec. It encodes RGBA pixels to PNG, and decodes PNG, JPEG and TIFF in many
 * layouts to straight 8-bit RGBA. It refuses damaged, foreign or oversized input, and a direct PNG
 * decoder must agree with libpng. Small helpers build seeded pixel buffers, read big-endian fields
 * and chunk types out of encoded files, and craft PNGs from hand-made chunks. Each test builds its
 * own inputs and compares the decoded bytes with an expected buffer or with what libpng reads
 * through the fixtures, so no state passes between tests.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/image_fixtures.hpp"
#include "util/image_codec.hpp"

namespace {

using Bytes = std::vector<unsigned char>;

// Seeded mt19937, so a seed gives the same buffer on every run. Each byte is the low 8 bits of one
// draw. The first pixel then gets alpha 0 but keeps its random colour.
Bytes random_rgba(std::size_t pixels, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(pixels * 4);
  for (auto& v : b) v = static_cast<unsigned char>(rng());
  // Fully transparent pixels that still carry colour must survive as they are.
  if (pixels > 0) b[3] = 0;
  return b;
}

// Reads four bytes at `at` as a big-endian value, the byte order PNG uses for chunk lengths and
// IHDR fields. There is no bounds check, so the caller must keep at + 4 within the buffer.
std::uint32_t be32(const Bytes& b, std::size_t at) {
  return (std::uint32_t(b[at]) << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
}

// Each chunk is a 4-byte length, a 4-byte type, its data and a 4-byte CRC, hence the step of 12 +
// len past the 8-byte signature. For example, IHDR has a length of 13, so the next chunk starts at
// 8 + 25 = 33. The walk stops once no length and type fit, and it checks no CRC.
std::vector<std::string> chunk_types(const Bytes& png) {
  std::vector<std::string> types;
  for (std::size_t at = 8; at + 8 <= png.size();) {
    const std::uint32_t len = be32(png, at);
    types.emplace_back(png.begin() + at + 4, png.begin() + at + 8);
    at += 12 + len;
  }
  return types;
}

// Random pixels with flat stretches, so that every filter type gets chosen somewhere.
Bytes mixed_rgba(std::uint32_t w, std::uint32_t h, unsigned seed) {
  // The first third of the bytes is flat at 77. From the middle row down, every third row has its
  // first w * 2 bytes, half its pixels, set to 200. For 7x5 only row 2 gets this, so random, flat
  // and repeated-row stretches all occur.
  Bytes b = random_rgba(std::size_t{w} * h, seed);
  for (std::size_t i = 0; i < b.size() / 3; ++i) b[i] = 77;
  for (std::uint32_t y = h / 2; y < h; y += 3) std::fill_n(b.begin() + std::size_t{y} * w * 4, w * 2, 200);
  return b;
}

// The sizes cover a single pixel, a very wide 5000x3 and a tall 2x4000, so both the single-band
// and the multi-band encoding are exercised.
TEST(ImageCodec, PngEncodingIsPlainRgbaAndRoundTripsExactly) {
  // One band; and several bands of rows compressed on several threads into one stream.
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{7, 5}, {1, 1}, {301, 777}, {5000, 3}, {2, 4000}};
  for (auto [w, h] : sizes) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const Bytes rgba = mixed_rgba(w, h, w + h);
    auto png = util::encode_png_rgba(w, h, rgba);
    ASSERT_TRUE(png.ok()) << png.error();
    // IHDR data starts after the 8-byte signature plus the chunk's 4-byte length and 4-byte type.
    // Width is at 16, height at 20, bit depth at 24, colour type at 25 and interlace at 28.
    EXPECT_EQ(be32(*png, 16), w);
    EXPECT_EQ(be32(*png, 20), h);
    EXPECT_EQ((*png)[24], 8);  // bit depth
    EXPECT_EQ((*png)[25], 6);  // colour type RGBA
    EXPECT_EQ((*png)[28], 0);  // not interlaced
    // Only the three critical chunks may appear, so the encoder writes no ancillary metadata.
    for (const auto& t : chunk_types(*png)) EXPECT_TRUE(t == "IHDR" || t == "IDAT" || t == "IEND") << t;
    EXPECT_EQ(chunk_types(*png).front(), "IHDR");
    EXPECT_EQ(chunk_types(*png).back(), "IEND");

    // libpng's own reader, not only ours, takes it.
    fixtures::PngImage read_back = fixtures::read_png(*png);
    // libpng reads the file in its own layout, 4 bytes per pixel, so its rows must equal the input
    // buffer byte for byte.
    EXPECT_EQ(read_back.rows, rgba);
    auto back = util::decode_image(*png);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, w);
    EXPECT_EQ(back->height, h);
    EXPECT_EQ(back->bytes, rgba);
    // Deterministic: the same pixels give the same file.
    EXPECT_EQ(util::encode_png_rgba(w, h, rgba).value(), *png);
  }
}

// A 2x2 image needs 16 bytes, so 15 is one short. A zero width is refused even when 16 bytes are
// given.
TEST(ImageCodec, PngEncoderReportsShortInput) {
  EXPECT_FALSE(util::encode_png_rgba(2, 2, Bytes(15)).ok());
  EXPECT_FALSE(util::encode_png_rgba(0, 2, Bytes(16)).ok());
}

// An encoded file together with the width, height and straight RGBA bytes it must decode to.
struct DecodeCase {
  const char* name;
  Bytes encoded;
  std::uint64_t width, height;
  Bytes rgba;
};

// Maps a 16-bit sample to 8 bits by dividing by 257 and rounding. 0xFFFF gives 255, 0x1234 = 4660
// gives 18.13, rounded to 18, and 0x0080 = 128 gives 0.498, rounded to 0.
unsigned char scale16(unsigned v) { return static_cast<unsigned char>(std::lround(v / 257.0)); }

std::vector<DecodeCase> exact_cases() {
  std::vector<DecodeCase> cases;
  {
    fixtures::PngImage s;
    // Index 0 takes alpha 0 and index 1 takes alpha 128 from tRNS. The palette colour stays even
    // where alpha is 0.
    s.width = 2, s.color_type = PNG_COLOR_TYPE_PALETTE;
    s.palette = {{10, 20, 30}, {40, 50, 60}};
    s.trns_alpha = {0, 128};
    s.rows = {0, 1};
    cases.push_back({"png palette with tRNS", fixtures::png_file(s), 2, 1, {10, 20, 30, 0, 40, 50, 60, 128}});
  }
  {
    fixtures::PngImage s;
    // Grey expands to equal R, G and B with an opaque alpha.
    s.width = 2, s.color_type = PNG_COLOR_TYPE_GRAY, s.rows = {0, 200};
    cases.push_back({"png grey", fixtures::png_file(s), 2, 1, {0, 0, 0, 255, 200, 200, 200, 255}});
  }
  {
    fixtures::PngImage s;
    // 0xA0 is 10100000 and the bits are read most significant first, so only pixels 0 and 2 are
    // set, and a set 1-bit sample becomes 255.
    s.width = 8, s.color_type = PNG_COLOR_TYPE_GRAY, s.bit_depth = 1, s.rows = {0xA0};
    Bytes want;
    for (int x = 0; x < 8; ++x) {
      const unsigned char v = (x == 0 || x == 2) ? 255 : 0;
      want.insert(want.end(), {v, v, v, 255});
    }
    cases.push_back({"png 1-bit grey", fixtures::png_file(s), 8, 1, want});
  }
  {
    fixtures::PngImage s;
    // Samples come in pairs (grey, alpha): 5 with alpha 6 becomes 5,5,5,6.
    s.width = 2, s.color_type = PNG_COLOR_TYPE_GRAY_ALPHA, s.rows = {5, 6, 7, 8};
    cases.push_back({"png grey alpha", fixtures::png_file(s), 2, 1, {5, 5, 5, 6, 7, 7, 7, 8}});
  }
  {
    fixtures::PngImage s;
    s.width = 1, s.color_type = PNG_COLOR_TYPE_RGB, s.bit_depth = 16;
    s.rows = {0x12, 0x34, 0xFF, 0xFF, 0x00, 0x80};
    // Red 0x1234 becomes 18, green 0xFFFF becomes 255 and blue 0x0080 becomes 0, each through
    // scale16.
    cases.push_back({"png 16-bit rgb", fixtures::png_file(s), 1, 1, {scale16(0x1234), 255, scale16(0x80), 255}});
  }
  {
    fixtures::PngImage s;
    s.width = 2, s.color_type = PNG_COLOR_TYPE_RGB, s.rows = {1, 2, 3, 4, 5, 6};
    // The colour key 1,2,3 matches only the first pixel, which becomes fully transparent. The
    // second pixel stays at 255.
    s.has_trns_color = true;
    s.trns_color.red = 1, s.trns_color.green = 2, s.trns_color.blue = 3;
    cases.push_back({"png rgb with tRNS colour", fixtures::png_file(s), 2, 1, {1, 2, 3, 0, 4, 5, 6, 255}});
  }
  {
    // A size of 9 is not a multiple of the 8-pixel Adam7 block, so the passes cover the edge row
    // and column only partly.
    const Bytes rgba = random_rgba(9 * 9, 2);
    fixtures::PngImage s;
    s.width = 9, s.height = 9, s.interlaced = true, s.rows = rgba;
    cases.push_back({"png interlaced", fixtures::png_file(s), 9, 9, rgba});
  }
  {
    fixtures::TiffImage s;
    // 27 bytes give three samples per pixel for 3x3. The expected output appends alpha 255, and
    // the stripped and the tiled file must give the same pixels.
    s.width = 3, s.height = 3, s.samples = Bytes(27);
    for (std::size_t i = 0; i < 27; ++i) s.samples[i] = static_cast<unsigned char>(i * 9);
    Bytes want;
    for (std::size_t i = 0; i < 9; ++i) {
      want.insert(want.end(), {s.samples[i * 3], s.samples[i * 3 + 1], s.samples[i * 3 + 2], 255});
    }
    cases.push_back({"tiff rgb", fixtures::tiff_file(s), 3, 3, want});
    s.tiled = true;
    cases.push_back({"tiff rgb tiled", fixtures::tiff_file(s), 3, 3, want});
  }
  {
    const Bytes rgba = random_rgba(5 * 3, 3);
    fixtures::TiffImage s;
    // Unassociated alpha passes through unchanged, including the first pixel, which has alpha 0
    // and keeps its colour.
    s.width = 5, s.height = 3, s.spp = 4, s.extra = EXTRASAMPLE_UNASSALPHA, s.samples = rgba;
    cases.push_back({"tiff unassociated alpha", fixtures::tiff_file(s), 5, 3, rgba});
    s.compression = COMPRESSION_LZW;
    cases.push_back({"tiff unassociated alpha lzw", fixtures::tiff_file(s), 5, 3, rgba});
  }
  {
    fixtures::TiffImage s;
    s.width = 3, s.spp = 4, s.extra = EXTRASAMPLE_ASSOCALPHA;
    // Associated alpha is divided back out and rounded. 50*255/128 = 99.6 gives 100, 100*255/128 =
    // 199.2 gives 199 and 128 gives 255. Alpha 0 keeps zeros, and alpha 255 leaves the colour as
    // it is.
    s.samples = {50, 100, 128, 128, 0, 0, 0, 0, 10, 20, 30, 255};
    cases.push_back({"tiff associated alpha", fixtures::tiff_file(s), 3, 1,
                     {100, 199, 255, 128, 0, 0, 0, 0, 10, 20, 30, 255}});
  }
  {
    fixtures::TiffImage s;
    // Two samples per pixel, grey then alpha, are expanded like the PNG grey-alpha case.
    s.width = 2, s.spp = 2, s.photometric = PHOTOMETRIC_MINISBLACK, s.extra = EXTRASAMPLE_UNASSALPHA;
    s.samples = {9, 1, 200, 2};
    cases.push_back({"tiff grey alpha", fixtures::tiff_file(s), 2, 1, {9, 9, 9, 1, 200, 200, 200, 2}});
  }
  return cases;
}

TEST(ImageCodec, DecodesEveryLayoutToExactStraightRgba) {
  for (const auto& c : exact_cases()) {
    auto image = util::decode_image(c.encoded);
    ASSERT_TRUE(image) << c.name;
    EXPECT_EQ(image->width, c.width) << c.name;
    EXPECT_EQ(image->height, c.height) << c.name;
    EXPECT_EQ(image->bytes, c.rgba) << c.name;
  }
}

// JPEG is lossy, so colour may be off by up to 2 and grey by up to 1. Alpha must be exactly 255,
// and a grey image must give equal R, G and B.
TEST(ImageCodec, DecodesJpegRgbAndGreyOpaque) {
  Bytes rgb;
  for (int i = 0; i < 64; ++i) rgb.insert(rgb.end(), {100, 150, 200});
  auto image = util::decode_image(fixtures::jpeg_file(8, 8, 3, rgb));
  ASSERT_TRUE(image);
  ASSERT_EQ(image->bytes.size(), 8u * 8 * 4);
  for (std::size_t i = 0; i < 64; ++i) {
    EXPECT_NEAR(image->bytes[i * 4], 100, 2);
    EXPECT_NEAR(image->bytes[i * 4 + 1], 150, 2);
    EXPECT_NEAR(image->bytes[i * 4 + 2], 200, 2);
    EXPECT_EQ(image->bytes[i * 4 + 3], 255);
  }
  auto grey = util::decode_image(fixtures::jpeg_file(4, 2, 1, Bytes(8, 77)));
  ASSERT_TRUE(grey);
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(grey->bytes[i * 4], grey->bytes[i * 4 + 1]);
    EXPECT_EQ(grey->bytes[i * 4], grey->bytes[i * 4 + 2]);
    EXPECT_NEAR(grey->bytes[i * 4], 77, 1);
  }
}

// Writes the length big-endian, then the type, the data and a CRC. The CRC is chained over the
// type and then the data, the span PNG's chunk CRC covers.
Bytes chunk(const char* type, const Bytes& data) {
  Bytes out = {static_cast<unsigned char>(data.size() >> 24), static_cast<unsigned char>(data.size() >> 16),
               static_cast<unsigned char>(data.size() >> 8), static_cast<unsigned char>(data.size())};
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  const uLong crc = crc32(crc32(0, reinterpret_cast<const Bytef*>(type), 4), data.data(), static_cast<uInt>(data.size()));
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<unsigned char>(crc >> s));
  return out;
}

// A PNG that claims width x height and carries a tiny IDAT.
Bytes png_claiming(std::uint32_t w, std::uint32_t h) {
  // Signature, then an IHDR with bit depth 8 and colour type 6 (the values checked at offsets 24
  // and 25 above), then a fixed tiny IDAT and IEND. Only the IHDR dimensions vary.
  Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes ihdr;
  for (std::uint32_t v : {w, h}) {
    for (int s = 24; s >= 0; s -= 8) ihdr.push_back(static_cast<unsigned char>(v >> s));
  }
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  for (auto* part : {&ihdr}) {
    const Bytes c = chunk("IHDR", *part);
    png.insert(png.end(), c.begin(), c.end());
  }
  const Bytes idat = chunk("IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
  png.insert(png.end(), idat.begin(), idat.end());
  const Bytes iend = chunk("IEND", {});
  png.insert(png.end(), iend.begin(), iend.end());
  return png;
}

// Keeps the first half of the bytes, so the file ends partway through its data.
Bytes half(Bytes b) {
  b.resize(b.size() / 2);
  return b;
}

TEST(ImageCodec, BadInputGivesNone) {
  const Bytes png = util::encode_png_rgba(16, 16, random_rgba(256, 4)).value();
  Bytes bad_crc = png;
  // Byte 30 lies in IHDR's CRC field (bytes 29 to 32), so the stored checksum no longer matches.
  bad_crc[30] ^= 0xFF;  // inside IHDR
  Bytes rgb(32 * 32 * 3, 40);
  const Bytes jpeg = fixtures::jpeg_file(32, 32, 3, rgb);
  fixtures::TiffImage ts;
  ts.width = 32, ts.height = 32, ts.samples = rgb;
  const Bytes tiff = fixtures::tiff_file(ts);
  const std::pair<const char*, Bytes> cases[] = {
      {"empty", {}},
      {"png signature only", Bytes(png.begin(), png.begin() + 8)},
      {"truncated png", half(png)},
      {"png with a bad checksum", bad_crc},
      {"png zero width", png_claiming(0, 5)},
      {"png over the pixel bound", png_claiming(100000, 100000)},
      {"png one row over the bound", png_claiming(1u << 14, (1u << 13) + 1)},
      {"truncated jpeg", half(jpeg)},
      {"jpeg over the pixel bound", fixtures::jpeg_claiming(65535, 65535)},
      {"truncated tiff", Bytes(tiff.begin(), tiff.begin() + 40)},
      {"gif", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ';'}},
      {"bmp", {'B', 'M', 30, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0, 0}},
      {"text", {'h', 'e', 'l', 'l', 'o'}},
  };
  // The case "png one row over the bound" is 2^14 x (2^13 + 1) = 2^27 + 2^14 pixels, just past the
  // 2^27 that PixelBound accepts.
  for (const auto& [name, bytes] : cases) EXPECT_FALSE(util::decode_image(bytes)) << name;
  // Sanity: the undamaged originals decode.
  EXPECT_TRUE(util::decode_image(png));
  EXPECT_TRUE(util::decode_image(jpeg));
  EXPECT_TRUE(util::decode_image(tiff));
  // A small jpeg_claiming file decodes, so the 65535x65535 refusal above comes from its size
  // alone.
  EXPECT_TRUE(util::decode_image(fixtures::jpeg_claiming(16, 8)));
}

// The leading bytes form a valid 1x1 PNG and the rest is zero padding. The file is refused only
// because its total length is one byte over the limit.
TEST(ImageCodec, EncodedInputOverTheByteBoundIsRefusedUnread) {
  Bytes huge(util::kMaxEncodedImageBytes + 1);
  const Bytes png = util::encode_png_rgba(1, 1, Bytes{1, 2, 3, 4}).value();
  std::copy(png.begin(), png.end(), huge.begin());
  EXPECT_FALSE(util::decode_image(huge));
}

TEST(ImageCodec, PixelBound) {
  // The product limit is 2^27 pixels: 2^27x1 and 2^14x2^13 pass, and 2^27x2 fails. A zero in
  // either dimension fails. 2^32x2^32, whose product wraps to 0 in 64 bits, and the maximum values
  // must still be refused.
  const std::tuple<std::uint64_t, std::uint64_t, bool> cases[] = {
      {0, 1, false}, {1, 0, false}, {1, 1, true},
      {1ull << 27, 1, true}, {1ull << 27, 2, false}, {1ull << 14, 1ull << 13, true},
      {1ull << 32, 1ull << 32, false}, {~0ull, ~0ull, false},
  };
  for (auto [w, h, ok] : cases) EXPECT_EQ(util::image_size_allowed(w, h), ok) << w << "x" << h;
}

// Inserts a chunk of the given type before the first IDAT, with a correct CRC.
Bytes with_chunk_before_idat(Bytes png, const char* type, Bytes data) {
  // Walks chunk by chunk, by 12 + length, until the type is IDAT. There is no end check, so the
  // input must contain an IDAT. Only the low length byte is written, so the data must stay under
  // 256 bytes. The CRC covers the type and the data, starting 4 bytes in.
  std::size_t at = 8;
  while (std::string(png.begin() + at + 4, png.begin() + at + 8) != "IDAT") at += 12 + be32(png, at);
  Bytes chunk = {0, 0, 0, static_cast<unsigned char>(data.size())};
  chunk.insert(chunk.end(), type, type + 4);
  chunk.insert(chunk.end(), data.begin(), data.end());
  const uLong crc = crc32(0, chunk.data() + 4, static_cast<uInt>(chunk.size() - 4));
  for (int s = 24; s >= 0; s -= 8) chunk.push_back(static_cast<unsigned char>(crc >> s));
  png.insert(png.begin() + at, chunk.begin(), chunk.end());
  return png;
}

// The common 8-bit RGB and RGBA files are unfiltered without libpng: every filter type, in
// either layout, gives exactly the pixels libpng gives.
TEST(ImageCodec, DirectPngRoadMatchesLibpng) {
  // Each single filter forces one filter type on every row. PNG_ALL_FILTERS lets libpng choose per
  // row.
  const int filters[] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG, PNG_FILTER_PAETH, PNG_ALL_FILTERS};
  const std::pair<png_uint_32, png_uint_32> sizes[] = {{1, 1}, {3, 7}, {65, 9}};
  for (const int channels : {3, 4}) {
    for (const int filter : filters) {
      for (auto [w, h] : sizes) {
        SCOPED_TRACE(std::to_string(channels) + " channels, filters " + std::to_string(filter) + ", " +
                     std::to_string(w) + "x" + std::to_string(h));
        fixtures::PngImage spec;
        spec.width = w, spec.height = h, spec.filters = filter;
        spec.color_type = channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB;
        const Bytes rgba = mixed_rgba(w, h, w * 31 + static_cast<unsigned>(filter));
        // Copies the first `channels` bytes of each pixel, so the RGB files drop the alpha byte.
        for (std::size_t i = 0; i < rgba.size(); i += 4) spec.rows.insert(spec.rows.end(), &rgba[i], &rgba[i] + channels);
        const Bytes png = fixtures::png_file(spec);
        // Both decoders read the same file, so the fixture's filter choice is all that varies
        // between the runs.
        auto direct = util::codec_detail::decode_png_direct(png);
        auto classic = util::codec_detail::decode_png_libpng(png);
        ASSERT_TRUE(direct);
        ASSERT_TRUE(classic);
        EXPECT_EQ(direct->bytes, classic->bytes);
        EXPECT_EQ(direct->width, w);
        EXPECT_EQ(direct->height, h);
      }
    }
  }
}

// What the direct road must leave to libpng (which then decodes or refuses it as before).
TEST(ImageCodec, DirectPngRoadLeavesEverythingElseToLibpng) {
  fixtures::PngImage rgb;
  rgb.width = 9, rgb.height = 6, rgb.color_type = PNG_COLOR_TYPE_RGB;
  for (int i = 0; i < 9 * 6 * 3; ++i) rgb.rows.push_back(static_cast<unsigned char>(i * 13));
  const Bytes plain = fixtures::png_file(rgb);
  fixtures::PngImage transparent = rgb;
  transparent.has_trns_color = true;
  transparent.trns_color.red = 13;
  fixtures::PngImage interlaced = rgb;
  interlaced.interlaced = true;
  fixtures::PngImage commented = rgb;
  commented.text = "made by a test";
  Bytes idat_crc = plain;
  // IEND fills the last 12 bytes (zero length, type, CRC), so size - 13 is the byte just before
  // it.
  idat_crc[idat_crc.size() - 13] ^= 0x01;  // the last byte of the IDAT CRC
  // IDAT data is concatenated, so a zero-length IDAT adds nothing and the file stays valid.
  Bytes empty_idat = with_chunk_before_idat(plain, "IDAT", {});
  // An uppercase first letter marks a chunk as critical in PNG, so a reader that does not know the
  // chunk must refuse the file.
  const Bytes unknown_critical = with_chunk_before_idat(plain, "QUUX", {1, 2, 3});

  struct Case {
    const char* name;
    Bytes png;
    bool direct;  // taken by the direct road (and then equal to libpng's pixels)
    bool decodes;
  };
  const Case cases[] = {
      {"plain RGB", plain, true, true},
      {"a text chunk before the image data", fixtures::png_file(commented), true, true},
      {"an empty IDAT before the data", empty_idat, true, true},
      {"RGB with a transparent colour", fixtures::png_file(transparent), false, true},
      {"interlaced", fixtures::png_file(interlaced), false, true},
      {"a damaged IDAT checksum", idat_crc, false, false},
      {"an unknown critical chunk", unknown_critical, false, false},
      {"truncated inside the image data", half(plain), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto direct = util::codec_detail::decode_png_direct(c.png);
    auto decoded = util::decode_image(c.png);
    // For each case, the direct decoder declines every file it does not handle. decode_image and
    // libpng must agree on whether the file decodes.
    EXPECT_EQ(static_cast<bool>(direct), c.direct);
    EXPECT_EQ(static_cast<bool>(decoded), c.decodes);
    EXPECT_EQ(static_cast<bool>(util::codec_detail::decode_png_libpng(c.png)), c.decodes);
    if (direct && decoded) { EXPECT_EQ(direct->bytes, decoded->bytes); }
  }
}

TEST(ImageCodec, FastEncodingIsTheSamePixelsAndMarksItsStream) {
  const Bytes rgba = mixed_rgba(301, 777, 5);
  const Bytes fast = util::encode_png_rgba(301, 777, rgba, util::PngEffort::fast).value();
  const Bytes small = util::encode_png_rgba(301, 777, rgba).value();
  EXPECT_EQ(fixtures::read_png(fast).rows, rgba);
  EXPECT_EQ(util::decode_image(fast).value().bytes, rgba);
  EXPECT_LT(small.size(), fast.size());
  // The zlib header's level field: fastest for the quick encoding, default for the other.
  const std::size_t stream = 8 + 25 + 8;
  EXPECT_EQ(fast[stream + 1] >> 6, 0);
  EXPECT_EQ(small[stream + 1] >> 6, 2);
}

// Drops every fourth byte, turning RGBA into the RGB layout libpng returns for an RGB file.
Bytes rgb_of(const Bytes& rgba) {
  Bytes rgb;
  for (std::size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), rgba.begin() + i, rgba.begin() + i + 3);
  return rgb;
}

TEST(ImageCodec, OpaqueImagesAreWrittenAsRgbWithTheSamePixels) {
  struct Case {
    const char* name;
    std::uint32_t w, h;
    int alpha_of_one_pixel;  // -1: every pixel opaque
    bool rgb;
  };
  const Case cases[] = {
      {"opaque, one band", 7, 5, -1, true},
      {"opaque, many bands and threads", 301, 777, -1, true},
      {"opaque, one pixel", 1, 1, -1, true},
      {"one pixel at 254", 301, 777, 254, false},
      {"one pixel fully transparent", 40, 30, 0, false},
  };
  for (const auto& c : cases) {
    Bytes rgba = mixed_rgba(c.w, c.h, c.w * 3 + c.h);
    // Every pixel is forced opaque before at most one alpha byte is changed.
    for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 0xFF;
    // size/8 * 4 picks pixel w*h/2, the middle pixel. For 40x30 that is pixel 600 of 1200.
    if (c.alpha_of_one_pixel >= 0) rgba[(rgba.size() / 8) * 4 + 3] = static_cast<unsigned char>(c.alpha_of_one_pixel);
    for (const auto effort : {util::PngEffort::fast, util::PngEffort::small}) {
      SCOPED_TRACE(std::string(c.name) + (effort == util::PngEffort::fast ? ", fast" : ", small"));
      EXPECT_EQ(util::is_opaque(rgba), c.rgb);
      const Bytes png = util::encode_png(c.w, c.h, rgba, effort).value();
      EXPECT_EQ(png[24], 8);                  // bit depth
      EXPECT_EQ(png[25], c.rgb ? 2 : 6);      // colour type RGB or RGBA
      for (const auto& t : chunk_types(png)) EXPECT_TRUE(t == "IHDR" || t == "IDAT" || t == "IEND") << t;
      const fixtures::PngImage read_back = fixtures::read_png(png);  // libpng, in the file's own layout
      EXPECT_EQ(read_back.rows, c.rgb ? rgb_of(rgba) : rgba);
      const auto ours = util::decode_image(png);
      ASSERT_TRUE(ours);
      EXPECT_EQ(ours->bytes, rgba);
      EXPECT_EQ(util::encode_png(c.w, c.h, rgba, effort).value(), png) << "not deterministic";
      // For opaque input, the RGB file must be smaller than the RGBA encoding of the same pixels.
      if (c.rgb) { EXPECT_LT(png.size(), util::encode_png_rgba(c.w, c.h, rgba, effort).value().size()); }
    }
  }
  // Bytes past the image are no part of it, alpha or not.
  Bytes longer(2 * 2 * 4, 0xFF);
  longer.push_back(0);
  // The 17th byte lies past 2*2*4, so its 0 is not read as alpha and the file is still RGB. 15
  // bytes are one short and fail.
  EXPECT_EQ(util::encode_png(2, 2, longer).value()[25], 2);
  EXPECT_FALSE(util::encode_png(2, 2, Bytes(15, 0xFF)).ok());
}

TEST(ImageCodec, PlainRgbPngIsKeptAsTheImagesOwnButNotWithAColourKey) {
  fixtures::PngImage spec;
  spec.width = 9, spec.height = 4, spec.color_type = PNG_COLOR_TYPE_RGB;
  for (std::uint32_t i = 0; i < spec.width * spec.height; ++i) {
    spec.rows.insert(spec.rows.end(), {static_cast<unsigned char>(i * 5), 7, static_cast<unsigned char>(255 - i)});
  }
  spec.text = "a note that is no part of the image";
  const Bytes with_text = fixtures::png_file(spec);
  auto image = util::decode_image(with_text);
  ASSERT_TRUE(image);
  // The kept file is the image's own PNG with only IHDR, IDAT and IEND, so the text chunk is gone
  // but the pixels are the same.
  ASSERT_FALSE(image->png.empty());
  EXPECT_EQ(chunk_types(image->png), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  EXPECT_EQ(util::decode_image(image->png).value().bytes, image->bytes);
  EXPECT_TRUE(util::is_opaque(image->bytes));

  // A colour key makes the matching pixels transparent: the file could not stand for them.
  spec.text.clear();
  spec.has_trns_color = true;
  // Pixel 1 is (1*5, 7, 255 - 1) = (5, 7, 254), so after keying its alpha byte at index 1*4 + 3 =
  // 7 becomes 0, and no plain PNG is kept.
  spec.trns_color.red = 5, spec.trns_color.green = 7, spec.trns_color.blue = 254;  // pixel 1
  auto keyed = util::decode_image(fixtures::png_file(spec));
  ASSERT_TRUE(keyed);
  EXPECT_EQ(keyed->bytes[7], 0);
  EXPECT_TRUE(keyed->png.empty());
}

}  // namespace
