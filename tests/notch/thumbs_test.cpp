/*
 * Checks notch::thumb_from_rgba, the thumbnail cache and notch::get_notch_thumb. Raw RGBA pictures
 * are scaled so the longer side is at most 192, encoded as PNG and decoded back with
 * clipboard::rgba_from_encoded to compare sizes and bytes. The cache tests read notch::THUMBS
 * directly and reset the process-wide state around themselves, while the command tests store clips
 * through the NotchTest fixture and check that a thumbnail once made is served without the store.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "clipboard/image_data.hpp"
#include "notch/thumbs.hpp"
#include "notch_fixture.hpp"

namespace notchtest {
namespace {

// Pixel (x, y) has bytes derived from its position, so every source pixel differs.
clipboard::ClipboardImage pattern(std::uint64_t w, std::uint64_t h) {
  clipboard::ClipboardImage img;
  img.width = w;
  img.height = h;
  img.bytes.resize(w * h * 4);
  for (std::uint64_t y = 0; y < h; ++y)
    for (std::uint64_t x = 0; x < w; ++x) {
      auto* p = &img.bytes[(y * w + x) * 4];
      p[0] = static_cast<unsigned char>(x * 7 + y);
      p[1] = static_cast<unsigned char>(y * 13 + x * 3);
      p[2] = static_cast<unsigned char>(x ^ y);
      // Alpha runs from 255 down to 56, so the picture is translucent and needs an RGBA thumbnail.
      p[3] = static_cast<unsigned char>(255 - (x + y) % 200);
    }
  return img;
}

clipboard::ClipboardImage decode(const std::string& png) {
  // A failed decode is recorded and an empty image is returned, so the comparisons that follow
  // fail without crashing.
  auto img = clipboard::rgba_from_encoded(std::span(reinterpret_cast<const unsigned char*>(png.data()), png.size()));
  EXPECT_TRUE(img);
  return img ? *img : clipboard::ClipboardImage{};
}

std::optional<std::string> thumb(const clipboard::ClipboardImage& img) {
  return notch::thumb_from_rgba(img.width, img.height, img.bytes);
}

TEST(NotchThumbs, SizeTable) {
  struct Case {
    std::uint64_t w, h, tw, th;
  };
  // Smaller sides are rounded to nearest: 1000 x 10 gives 10 * 192 / 1000 = 1.92, so 2, and 3024 x
  // 1964 gives 124.7, so 125; pictures within 192 keep their size.
  const Case cases[] = {{100, 50, 100, 50},    {384, 192, 192, 96},   {1000, 10, 192, 2},     {1, 1000, 1, 192},
                        {500, 500, 192, 192},  {1920, 1080, 192, 108}, {3024, 1964, 192, 125}, {192, 1, 192, 1}};
  for (const auto& c : cases) {
    auto t = thumb(pattern(c.w, c.h));
    ASSERT_TRUE(t) << c.w << "x" << c.h;
    auto img = decode(*t);
    EXPECT_EQ(img.width, c.tw) << c.w << "x" << c.h;
    EXPECT_EQ(img.height, c.th) << c.w << "x" << c.h;
  }
}

TEST(NotchThumbs, SmallImageIsKeptPixelForPixel) {
  auto src = pattern(100, 50);
  // At or under the limit no scaling happens, so the decoded bytes match the source byte for byte.
  EXPECT_EQ(decode(*thumb(src)).bytes, src.bytes);
}

TEST(NotchThumbs, HalvedImageAveragesEachTwoByTwoBoxTruncated) {
  auto src = pattern(384, 192);
  auto out = decode(*thumb(src));
  ASSERT_EQ(out.bytes.size(), 192u * 96 * 4);
  for (std::uint64_t ty = 0; ty < 96; ++ty)
    for (std::uint64_t tx = 0; tx < 192; ++tx)
      for (int c = 0; c < 4; ++c) {
        // The expected value is the four-pixel sum divided by 4, truncated: a sum of 11 gives 44
        // >> 4 = 2.
        unsigned sum = 0;
        for (std::uint64_t dy = 0; dy < 2; ++dy)
          for (std::uint64_t dx = 0; dx < 2; ++dx) sum += src.bytes[((ty * 2 + dy) * 384 + tx * 2 + dx) * 4 + c];
        // Each of the 2 x 2 pixels is sampled 4 times: the mean of 16 samples is sum * 4 / 16.
        ASSERT_EQ(out.bytes[(ty * 192 + tx) * 4 + c], (sum * 4) >> 4) << tx << "," << ty << " channel " << c;
      }
}

TEST(NotchThumbs, NoThumbnailForEmptyOrShortImages) {
  std::vector<unsigned char> bytes(16 * 16 * 4, 1);
  EXPECT_FALSE(notch::thumb_from_rgba(0, 16, bytes));
  EXPECT_FALSE(notch::thumb_from_rgba(16, 0, bytes));
  // One byte short of width * height * 4 is refused.
  EXPECT_FALSE(notch::thumb_from_rgba(16, 16, std::span(bytes).first(bytes.size() - 1)));
  // Sides whose byte count overflows 64 bits are not read.
  EXPECT_FALSE(notch::thumb_from_rgba(std::uint64_t{1} << 32, std::uint64_t{1} << 31, bytes));
}

TEST(NotchThumbs, CacheKeepsTheNewest24AndOneEntryPerId) {
  // THUMBS is process-wide and this test has no fixture, so it resets the state itself before and
  // after.
  notchtest::reset_notch_state();
  // 25 ids into a cache of 24 evict only id 1, the oldest.
  for (int id = 1; id <= 25; ++id) notch::remember_thumb(id, "t" + std::to_string(id));
  std::vector<std::int64_t> ids;
  for (const auto& e : notch::THUMBS.entries) ids.push_back(e.first);
  ASSERT_EQ(ids.size(), 24u);
  EXPECT_EQ(ids.front(), 2) << "the oldest went";

  // Remembering an id that is already there replaces its entry and moves it to the newest end, so
  // the size stays 24.
  notch::remember_thumb(5, "again");
  ids.clear();
  for (const auto& e : notch::THUMBS.entries) ids.push_back(e.first);
  EXPECT_EQ(ids.size(), 24u);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), 5), 1);
  EXPECT_EQ(notch::THUMBS.entries.back(), (std::pair<std::int64_t, std::string>{5, "again"}));
  notchtest::reset_notch_state();
}

using ThumbCommandTest = NotchTest;

TEST_F(ThumbCommandTest, MadeFromTheStoredImageThenServedFromTheCache) {
  auto url = clipboard::image_to_base64(pattern(400, 200));
  ASSERT_TRUE(url);
  const auto id = add_clip(*url, "image");
  auto t = notch::get_notch_thumb(*db, id);
  ASSERT_TRUE(t);
  EXPECT_EQ(decode(*t).width, 192u);
  exec("DELETE FROM clips");
  // Deleting every clip does not change the answer, so the second call came from the cache.
  EXPECT_EQ(notch::get_notch_thumb(*db, id), t) << "a cache hit does not read the store";
}

TEST_F(ThumbCommandTest, AnOpaqueImageGetsAnRgbThumbnail) {
  auto src = pattern(40, 30);
  // Every alpha byte set to 255 makes the picture fully opaque.
  for (std::size_t i = 3; i < src.bytes.size(); i += 4) src.bytes[i] = 255;
  const auto opaque = thumb(src);
  const auto translucent = thumb(pattern(40, 30));
  ASSERT_TRUE(opaque && translucent);
  // In a PNG, byte 25 is the colour type in the header chunk: 8 signature bytes, then 4 length, 4
  // type, 4 width, 4 height and 1 bit depth.
  EXPECT_EQ(static_cast<unsigned char>(opaque->at(25)), 2) << "colour type RGB";
  EXPECT_EQ(static_cast<unsigned char>(translucent->at(25)), 6) << "colour type RGBA";
  // Decoding the RGB thumbnail fills in alpha 255, which matches the opaque source exactly.
  EXPECT_EQ(decode(*opaque).bytes, src.bytes);
}

TEST_F(ThumbCommandTest, NullForTextMissingAndUndecodableClips) {
  const auto text = add_clip("just words");
  const auto corrupt = add_clip("data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAA", "image");
  const auto jpeg_named_garbage = add_clip("data:image/jpeg;base64,AAAA", "image");
  EXPECT_FALSE(notch::get_notch_thumb(*db, text));
  EXPECT_FALSE(notch::get_notch_thumb(*db, corrupt));
  EXPECT_FALSE(notch::get_notch_thumb(*db, jpeg_named_garbage));
  EXPECT_FALSE(notch::get_notch_thumb(*db, 9999));
  EXPECT_FALSE(notch::get_notch_thumb(*db, -5)) << "an unstored id has only what was filed";
  // Failures are not cached: the cache stays empty after all five misses.
  EXPECT_TRUE(notch::THUMBS.entries.empty());

}

}  // namespace
}  // namespace notchtest
