// Large images from small files: a file whose data ends short of what it declares is
// refused (the decoders check before allocating; the memory benchmark shows the cost), a
// genuine one still decodes exactly, and a decoded plain RGBA PNG is kept for the encoder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clipboard/image_data.hpp"
#include "support/crafted_images.hpp"
#include "support/image_fixtures.hpp"
#include "util/base64.hpp"
#include "util/image_codec.hpp"

namespace {

using Bytes = std::vector<unsigned char>;

// Flat opaque colour with a few distinct rows: compresses far beyond the unchecked ratio.
Bytes flat_rgba(std::uint32_t w, std::uint32_t h) {
  Bytes b(std::size_t{w} * h * 4, 90);
  for (std::size_t i = 3; i < b.size(); i += 4) b[i] = 255;  // opaque, as a TIFF without alpha reads
  for (std::uint32_t y = 0; y < h; y += 97) {
    for (std::uint32_t x = 0; x < w; ++x) b[(std::size_t{y} * w + x) * 4] = static_cast<unsigned char>(x);
  }
  return b;
}

TEST(ImageBounds, ShortDataDeclaringALargeImageIsRefused) {
  using crafted::TiffLayout;
  const Bytes four = {0x78, 0x9C, 0x62, 0x60};
  const Bytes zeros = crafted::unfinished_zlib_zeros(8u << 20);  // about 8 KiB, ends mid-stream
  const Bytes fewer_zeros = crafted::unfinished_zlib_zeros(1u << 20);
  TiffLayout deflate{4096, 4096, 3, 8, 8, 2};
  TiffLayout tiles = deflate;
  tiles.tile = 256;
  TiffLayout rgba16{4096, 4096, 4, 16, 8, 2, 2};  // read through libtiff's RGBA reader
  const std::pair<const char*, Bytes> cases[] = {
      {"png rgba interlaced, 4 bytes", crafted::png(4096, 4096, 8, 6, true, four)},
      {"png rgba interlaced, short zlib", crafted::png(4096, 4096, 8, 6, true, zeros)},
      {"png rgba, short zlib", crafted::png(4096, 4096, 8, 6, false, zeros)},
      {"png palette 1-bit, short zlib", crafted::png(4096, 4096, 1, 3, false, fewer_zeros)},
      {"tiff rgb deflate strip, short zlib", crafted::tiff(deflate, zeros)},
      {"tiff rgb deflate tiles, short zlib", crafted::tiff(tiles, four)},
      {"tiff rgba 16-bit, short zlib", crafted::tiff(rgba16, zeros)},
      {"jpeg progressive, one block of data", fixtures::jpeg_claiming(4096, 4096, true)},
  };
  for (const auto& [name, bytes] : cases) EXPECT_FALSE(util::decode_image(bytes)) << name;
}

TEST(ImageBounds, AValidFileThatExpandsBeyondAThousandfoldIsRefused) {
  // 2^27 pixels of a 1-bit palette image in a few KiB: complete, but made to cost 512 MiB.
  const std::size_t raw = (16384 / 8 + 1) * std::size_t{8192};
  Bytes zlib(compressBound(static_cast<uLong>(raw)));
  uLongf n = static_cast<uLongf>(zlib.size());
  compress2(zlib.data(), &n, Bytes(raw, 0).data(), static_cast<uLong>(raw), 9);
  zlib.resize(n);
  EXPECT_FALSE(util::decode_image(crafted::png(16384, 8192, 1, 3, false, zlib)));
  // The same kind of file at a size of its own stays an image.
  const std::size_t small_raw = (64 / 8 + 1) * std::size_t{64};
  Bytes small(compressBound(static_cast<uLong>(small_raw)));
  n = static_cast<uLongf>(small.size());
  compress2(small.data(), &n, Bytes(small_raw, 0).data(), static_cast<uLong>(small_raw), 9);
  small.resize(n);
  auto image = util::decode_image(crafted::png(64, 64, 1, 3, false, small));
  ASSERT_TRUE(image);
  Bytes black(64 * 64 * 4, 0);
  for (std::size_t i = 3; i < black.size(); i += 4) black[i] = 255;
  EXPECT_EQ(image->bytes, black);
}

TEST(ImageBounds, LargeHighlyCompressedImagesStillDecodeExactly) {
  // Over 16 MiB of RGBA and tens of times smaller encoded: decoded once to check, then kept.
  const std::uint32_t w = 2400, h = 2000;
  const Bytes rgba = flat_rgba(w, h);
  fixtures::PngImage interlaced;
  interlaced.width = w, interlaced.height = h, interlaced.interlaced = true, interlaced.rows = rgba;
  Bytes rgb(std::size_t{w} * h * 3);
  for (std::size_t i = 0; i < std::size_t{w} * h; ++i) std::copy_n(rgba.begin() + i * 4, 3, rgb.begin() + i * 3);
  fixtures::TiffImage tiff;
  tiff.width = w, tiff.height = h, tiff.compression = COMPRESSION_ADOBE_DEFLATE, tiff.samples = rgb;
  const std::pair<const char*, Bytes> cases[] = {
      {"png interlaced", fixtures::png_file(interlaced)},
      {"png", util::encode_png_rgba(w, h, rgba).value()},
      {"tiff deflate", fixtures::tiff_file(tiff)},
  };
  for (const auto& [name, bytes] : cases) {
    ASSERT_LT(bytes.size() * 64, rgba.size()) << name;  // takes the checked road
    auto image = util::decode_image(bytes);
    ASSERT_TRUE(image) << name;
    EXPECT_EQ(image->bytes, rgba) << name;
  }
  // A whole progressive JPEG of the same picture (lossy, so only its size is compared).
  const Bytes jpeg = fixtures::jpeg_file(w, h, 3, rgb, true);
  ASSERT_LT(jpeg.size() * 64, rgba.size());
  auto photo = util::decode_image(jpeg);
  ASSERT_TRUE(photo);
  EXPECT_EQ(photo->bytes.size(), rgba.size());
}

// `png` with a chunk of `type` inserted before its first IDAT.
Bytes with_chunk_before_idat(const Bytes& png, const char* type, const Bytes& data) {
  Bytes chunk;
  crafted::put_chunk(chunk, type, data);
  Bytes out(png.begin(), png.begin() + 33);
  out.insert(out.end(), chunk.begin(), chunk.end());
  out.insert(out.end(), png.begin() + 33, png.end());
  return out;
}

TEST(ImageBounds, APlainRgbaPngIsKeptWithoutItsAncillaryChunks) {
  const std::uint32_t w = 33, h = 21;
  Bytes rgba(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<unsigned char>(i * 7);
  const Bytes plain = fixtures::rgba_png(w, h, rgba);  // libpng's own encoding, not ours
  const Bytes annotated = with_chunk_before_idat(with_chunk_before_idat(plain, "tEXt", {'a', 0, 'b'}), "gAMA",
                                                 {0, 0, 0xB1, 0x8F});
  auto image = util::decode_image(annotated);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->bytes, rgba);
  EXPECT_EQ(image->png, plain);
  // Taken by value, a file with nothing to drop becomes the image's PNG as it stands.
  auto taken = util::decode_image(Bytes(plain));
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->png, plain);
  EXPECT_EQ(taken->bytes, rgba);
  auto taken_annotated = util::decode_image(Bytes(annotated));
  ASSERT_TRUE(taken_annotated);
  EXPECT_EQ(taken_annotated->png, plain);

  // The clip content is that file, unchanged.
  auto url = clipboard::image_to_base64(*image);
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(url->substr(0, clipboard::IMAGE_DATA_URL_PREFIX.size()), clipboard::IMAGE_DATA_URL_PREFIX);
  EXPECT_EQ(util::base64::decode(url->substr(clipboard::IMAGE_DATA_URL_PREFIX.size())).value(), plain);

  // Other layouts are encoded again (a plain 8-bit RGB file is kept like this one: see the
  // codec's tests).
  fixtures::PngImage interlaced;
  interlaced.width = w, interlaced.height = h, interlaced.interlaced = true, interlaced.rows = rgba;
  fixtures::PngImage deep;
  deep.color_type = PNG_COLOR_TYPE_RGB_ALPHA, deep.bit_depth = 16, deep.rows = {1, 2, 3, 4, 5, 6, 7, 8};
  for (const auto& spec : {interlaced, deep}) {
    auto other = util::decode_image(fixtures::png_file(spec));
    ASSERT_TRUE(other);
    EXPECT_TRUE(other->png.empty());
    auto again = clipboard::image_to_base64(*other);
    ASSERT_TRUE(again.ok());
    auto decoded = util::decode_image(util::base64::decode(again->substr(clipboard::IMAGE_DATA_URL_PREFIX.size())).value());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->bytes, other->bytes);
  }
}

}  // namespace
