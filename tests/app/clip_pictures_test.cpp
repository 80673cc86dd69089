// Pictures of image clips by address, served through the route the program installs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/clip_images.hpp"
#include "clipboard/image_data.hpp"
#include "core_fixture.hpp"
#include "notch/thumbs.hpp"
#include "util/image_codec.hpp"

namespace {

using app::PictureSize;
using coretest::CoreTest;

// One row of the path table: the path, whether parse_picture_path must accept it, and the id and
// size it must yield; the last two are compared only for rows marked valid.
struct PathCase {
  const char* path;
  bool valid;
  std::int64_t id;
  PictureSize size;
};

// The id must be a plain positive decimal with no sign and no leading zero, followed by nothing or
// by one of /card, /row or /notch. A negative id is accepted only with /notch. A 19-digit id is
// refused even though it fits in std::int64_t, while a 15-digit one passes. Traversal,
// percent-escapes, exponent form, a trailing slash and an extra segment are all refused.
TEST(PicturePath, TakesOnlyAClipIdAndAKnownSize) {
  const PathCase cases[] = {
      {"/clip-image/1", true, 1, PictureSize::Full},
      {"/clip-image/42/card", true, 42, PictureSize::Card},
      {"/clip-image/900719925474099/row", true, 900719925474099, PictureSize::Row},
      {"/clip-image/7/notch", true, 7, PictureSize::Notch},
      {"/clip-image/-1734567890123/notch", true, -1734567890123, PictureSize::Notch},
      {"/clip-image/-1734567890123/card", false, 0, PictureSize::Full},
      {"/clip-image/-0/notch", false, 0, PictureSize::Full},
      {"/clip-image/--3/notch", false, 0, PictureSize::Full},
      {"/clip-image/-/notch", false, 0, PictureSize::Full},
      {"/clip-image/", false, 0, PictureSize::Full},
      {"/clip-image/0", false, 0, PictureSize::Full},
      {"/clip-image/007", false, 0, PictureSize::Full},
      {"/clip-image/-1", false, 0, PictureSize::Full},
      {"/clip-image/+1", false, 0, PictureSize::Full},
      {"/clip-image/1/", false, 0, PictureSize::Full},
      {"/clip-image/1/huge", false, 0, PictureSize::Full},
      {"/clip-image/1/card/x", false, 0, PictureSize::Full},
      {"/clip-image/../../etc/passwd", false, 0, PictureSize::Full},
      {"/clip-image/%2e%2e/quorvel.db", false, 0, PictureSize::Full},
      {"/clip-image/1234567890123456789", false, 0, PictureSize::Full},
      {"/clip-image/1e3", false, 0, PictureSize::Full},
      {"/clip-images/1", false, 0, PictureSize::Full},
      {"/index.html", false, 0, PictureSize::Full},
  };
  for (const auto& c : cases) {
    const auto parsed = app::parse_picture_path(c.path);
    EXPECT_EQ(parsed.has_value(), c.valid) << c.path;
    // The fields are read only when a value exists and was expected. A wrong acceptance is then
    // reported once by the has_value check above, and the empty optional is never dereferenced.
    if (parsed && c.valid) {
      EXPECT_EQ(parsed->id, c.id) << c.path;
      EXPECT_EQ(parsed->size, c.size) << c.path;
    }
  }
}

// An opaque gradient, so a shrunk copy differs from the original.
util::RgbaImage gradient(std::uint32_t w, std::uint32_t h) {
  // Red rises with x, green with y, blue stays 128 and alpha 255. For w = 1920, column 0 has red 0
  // and column 1919 has red 1919*255/1920 = 254.
  util::RgbaImage image;
  image.width = w;
  image.height = h;
  // w is widened to std::size_t before multiplying, so w*h*4 is computed in that type rather than
  // in 32 bits.
  image.bytes.resize(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      unsigned char* p = &image.bytes[(std::size_t{y} * w + x) * 4];
      p[0] = static_cast<unsigned char>(x * 255 / w);
      p[1] = static_cast<unsigned char>(y * 255 / h);
      p[2] = 128;
      p[3] = 255;
    }
  return image;
}

std::string png_data_url(const util::RgbaImage& image) {
  // Encodes with the fast PNG effort. On failure it records a non-fatal test failure and returns
  // an empty string, so the test carries on.
  auto url = clipboard::image_to_base64(image, util::PngEffort::fast);
  EXPECT_TRUE(url.ok());
  return url ? *url : std::string();
}

std::optional<util::RgbaImage> decoded(const std::string& body) {
  // The body's chars are viewed as unsigned bytes for util::decode_image. The result is empty when
  // the body is not a decodable image.
  return util::decode_image(std::span(reinterpret_cast<const unsigned char*>(body.data()), body.size()));
}

class ClipPictureRoute : public CoreTest {
 protected:
  // The resource route is asked directly. When no route claims the path, a failure is recorded and
  // resource_status(0) is returned, so a later status assertion fails against 0 instead of
  // crashing.
  shell::PageResource fetch(const std::string& path) {
    auto answer = app().fetch_resource(path);
    EXPECT_TRUE(answer.has_value()) << "no route took " << path;
    return answer.value_or(shell::resource_status(0));
  }
};

// With no size suffix the route returns the stored bytes themselves, equal byte for byte to the
// data URL's decoded payload.
TEST_F(ClipPictureRoute, ServesTheStoredImageAsItIs) {
  ASSERT_EQ(start(), 0);
  const std::string content = png_data_url(gradient(300, 200));
  const auto id = insert_clip(content, "image");
  const auto answer = fetch("/clip-image/" + std::to_string(id));
  ASSERT_EQ(answer.status, 200);
  EXPECT_EQ(answer.mime, "image/png");
  auto stored = clipboard::decode_image_data_url(content);
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(answer.body, std::string(stored->begin(), stored->end()));
}

TEST_F(ClipPictureRoute, SmallCopiesFitTheirBoxesAndKeepTheShape) {
  ASSERT_EQ(start(), 0);
  const auto id = insert_clip(png_data_url(gradient(1920, 1080)), "image");
  struct SizeCase {
    const char* suffix;
    std::uint64_t width, height;
  };
  // 1920 x 1080 into 576 x 400 and 640 x 168.
  for (const SizeCase c : {SizeCase{"/card", 576, 324}, SizeCase{"/row", 299, 168}}) {
    const auto answer = fetch("/clip-image/" + std::to_string(id) + c.suffix);
    ASSERT_EQ(answer.status, 200) << c.suffix;
    EXPECT_EQ(answer.mime, "image/png");
    auto image = decoded(answer.body);
    ASSERT_TRUE(image) << c.suffix;
    EXPECT_EQ(image->width, c.width) << c.suffix;
    EXPECT_EQ(image->height, c.height) << c.suffix;
    // The top-left pixel of the gradient stays dark red-free, the bottom right bright.
    EXPECT_LT(image->bytes[0], 16);
    EXPECT_GT(image->bytes[image->bytes.size() - 4], 230);
  }
}

// Byte 25 of a PNG file is the colour type of its IHDR: 2 for RGB, 6 for RGBA.
TEST_F(ClipPictureRoute, SmallCopiesOfAnOpaquePictureAreRgbAndATranslucentOneKeepsItsAlpha) {
  ASSERT_EQ(start(), 0);
  struct AlphaCase {
    unsigned char alpha;
    unsigned char colour_type;
  };
  // An opaque picture must come back as colour type 2, while half and fully transparent ones must
  // keep type 6.
  for (const AlphaCase c : {AlphaCase{255, 2}, AlphaCase{128, 6}, AlphaCase{0, 6}}) {
    auto picture = gradient(1920, 1080);
    // Overwrites the alpha byte of every pixel: index 3, then every fourth byte.
    for (std::size_t i = 3; i < picture.bytes.size(); i += 4) picture.bytes[i] = c.alpha;
    const auto id = insert_clip(png_data_url(picture), "image");
    for (const char* suffix : {"/card", "/row"}) {
      const auto answer = fetch("/clip-image/" + std::to_string(id) + suffix);
      ASSERT_EQ(answer.status, 200) << suffix;
      // Byte 25 is read only once the body is known to be longer than 25 bytes.
      ASSERT_GT(answer.body.size(), 25u) << suffix;
      EXPECT_EQ(static_cast<unsigned char>(answer.body[25]), c.colour_type) << suffix << " alpha " << int{c.alpha};
      auto image = decoded(answer.body);
      ASSERT_TRUE(image) << suffix;
      bool same_alpha = true;
      // Every pixel of the shrunk copy must carry exactly the uniform source alpha; resampling may
      // not create other alpha values.
      for (std::size_t i = 3; i < image->bytes.size(); i += 4) same_alpha = same_alpha && image->bytes[i] == c.alpha;
      EXPECT_TRUE(same_alpha) << suffix << " alpha " << int{c.alpha};
      if (c.alpha == 0) continue;  // a fully transparent copy may carry any colour
      EXPECT_LT(image->bytes[0], 16) << suffix;
      EXPECT_GT(image->bytes[image->bytes.size() - 4], 230) << suffix;
    }
  }
}

// 96 x 64 already fits inside both boxes (576 x 400 and 640 x 168), so card and row return the
// stored bytes unchanged rather than a re-encoded copy.
TEST_F(ClipPictureRoute, APictureThatFitsIsServedUnchangedAtEverySize) {
  ASSERT_EQ(start(), 0);
  const std::string content = png_data_url(gradient(96, 64));
  const auto id = insert_clip(content, "image");
  auto stored = clipboard::decode_image_data_url(content);
  ASSERT_TRUE(stored.ok());
  for (const char* suffix : {"", "/card", "/row"}) {
    const auto answer = fetch("/clip-image/" + std::to_string(id) + suffix);
    ASSERT_EQ(answer.status, 200) << suffix;
    EXPECT_EQ(answer.body, std::string(stored->begin(), stored->end())) << suffix;
  }
}

TEST_F(ClipPictureRoute, RefusesWhatIsNotAnImageClipOfTheStore) {
  ASSERT_EQ(start(), 0);
  const auto text = insert_clip("data is not a picture", "text");
  // A text that only looks like a data URL of something else is no picture either.
  const auto image = insert_clip(png_data_url(gradient(8, 8)), "image");
  // An image clip whose content is not a decodable picture counts as no picture, so it gets 404
  // rather than an error status.
  const auto broken = insert_clip("data:image/png;base64,AAAA", "image");
  struct Case {
    std::string path;
    int status;
  };
  // 404 means the path parsed but no image clip answers it. 400 means parse_picture_path refused
  // the path. The body is empty in both cases.
  const Case cases[] = {
      {"/clip-image/" + std::to_string(text), 404},
      {"/clip-image/" + std::to_string(text) + "/card", 404},
      {"/clip-image/" + std::to_string(image + 100), 404},
      {"/clip-image/" + std::to_string(image + 100) + "/row", 404},
      {"/clip-image/" + std::to_string(broken) + "/card", 404},
      {"/clip-image/../quorvel.db", 400},
      {"/clip-image/" + std::to_string(image) + "/../../quorvel.db", 400},
      {"/clip-image/abc", 400},
      {"/clip-image/" + std::to_string(image) + "/large", 400},
  };
  for (const auto& c : cases) {
    const auto answer = fetch(c.path);
    EXPECT_EQ(answer.status, c.status) << c.path;
    EXPECT_TRUE(answer.body.empty()) << c.path;
  }
  // app() is called directly, not fetch, because a path outside /clip-image/ is expected to be
  // claimed by no route, and fetch would record that as a failure.
  EXPECT_FALSE(app().fetch_resource("/index.html").has_value());
}

// The notch's thumbnails: made from the store for a stored id, and for an image announced
// before it was stored (a negative id) only what the notch filed.
TEST_F(ClipPictureRoute, NotchThumbnailsAreServedFromTheNotch) {
  ASSERT_EQ(start(), 0);
  const auto id = insert_clip(png_data_url(gradient(1920, 1080)), "image");
  // picture_path is the inverse of parse_picture_path for the Notch size.
  const std::string path = app::picture_path(id, PictureSize::Notch);
  EXPECT_EQ(path, "/clip-image/" + std::to_string(id) + "/notch");
  const auto answer = fetch(path);
  ASSERT_EQ(answer.status, 200);
  EXPECT_EQ(answer.mime, "image/png");
  auto image = decoded(answer.body);
  ASSERT_TRUE(image);
  // Both sides are a tenth of the 1920 x 1080 original, so the 16:9 shape is kept.
  EXPECT_EQ(image->width, 192u);
  EXPECT_EQ(image->height, 108u);

  // Two opaque pixels given as RGBA bytes. The result is an optional holding the encoded
  // thumbnail.
  const auto early = notch::thumb_from_rgba(2, 1, std::vector<unsigned char>{1, 2, 3, 255, 4, 5, 6, 255});
  ASSERT_TRUE(early);
  // Filed under a negative id with no row in the store, the route serves exactly these bytes. The
  // neighbouring negative id, which has nothing filed, gets 404.
  notch::remember_thumb(-1734567890123, *early);
  const auto filed = fetch("/clip-image/-1734567890123/notch");
  EXPECT_EQ(filed.status, 200);
  EXPECT_EQ(filed.body, *early);
  EXPECT_EQ(fetch("/clip-image/-1734567890124/notch").status, 404);

  // A deleted clip's thumbnail is served while the notch holds it: the command answers its
  // address and the address serves the same picture.
  ASSERT_TRUE(call("delete_clip", {{"id", id}}).ok());
  auto named = call("get_notch_thumb", {{"id", id}});
  ASSERT_TRUE(named.ok());
  EXPECT_EQ(*named, path);
  const auto after = fetch(path);
  EXPECT_EQ(after.status, 200);
  EXPECT_EQ(after.body, answer.body);
  // One never filed, and a text clip, have none.
  const auto gone = insert_clip(png_data_url(gradient(8, 8)), "image");
  ASSERT_TRUE(call("delete_clip", {{"id", gone}}).ok());
  auto none = call("get_notch_thumb", {{"id", gone}});
  ASSERT_TRUE(none.ok());
  // For a clip with nothing held the command succeeds with JSON null rather than an error, and the
  // route answers 404.
  EXPECT_TRUE(none->is_null());
  EXPECT_EQ(fetch(app::picture_path(gone, PictureSize::Notch)).status, 404);
  const auto text = insert_clip("words", "text");
  EXPECT_EQ(fetch(app::picture_path(text, PictureSize::Notch)).status, 404);
}

// A card copy is first made so a copy is held. After delete_clip, neither that copy nor the full
// picture may be served.
TEST_F(ClipPictureRoute, ADeletedClipIsNotServedFromTheCache) {
  ASSERT_EQ(start(), 0);
  const auto id = insert_clip(png_data_url(gradient(1600, 900)), "image");
  const std::string card = "/clip-image/" + std::to_string(id) + "/card";
  ASSERT_EQ(fetch(card).status, 200);
  ASSERT_TRUE(call("delete_clip", {{"id", id}}).ok());
  EXPECT_EQ(fetch(card).status, 404);
  EXPECT_EQ(fetch("/clip-image/" + std::to_string(id)).status, 404);
}

TEST_F(ClipPictureRoute, TheCacheStaysWithinItsBoundDroppingTheLeastRecentlyUsed) {
  ASSERT_EQ(start(), 0);
  // A copy of the DbState handle, passed to serve so the ClipPictures instances below work without
  // the app.
  auto store = db();
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 3; ++i) ids.push_back(insert_clip(png_data_url(gradient(1600, 900)), "image"));
  const auto card = [](std::int64_t id) { return "/clip-image/" + std::to_string(id) + "/card"; };
  std::size_t one = 0;
  {
    // A default-bound probe serves one card copy just to measure its bytes; its cache ends with
    // the block.
    app::ClipPictures probe;
    ASSERT_EQ(probe.serve(store, card(ids[0])).status, 200);
    one = probe.cached_bytes();
    ASSERT_GT(one, 0u);
  }
  // Cap at 2.5 copies: two fit, a third does not. The order 0, 1, 0, 2 leaves ids[1] least
  // recently used, so it is the copy dropped when ids[2] arrives.
  app::ClipPictures pictures(one * 5 / 2);  // room for two
  ASSERT_EQ(pictures.serve(store, card(ids[0])).status, 200);
  ASSERT_EQ(pictures.serve(store, card(ids[1])).status, 200);
  ASSERT_EQ(pictures.serve(store, card(ids[0])).status, 200);  // used again: ids[1] is now the oldest
  ASSERT_EQ(pictures.serve(store, card(ids[2])).status, 200);
  EXPECT_LE(pictures.cached_bytes(), one * 5 / 2);
  // New pixels under the same ids show which copies were still held.
  const std::string replacement = png_data_url(gradient(800, 800));
  for (const auto id : {ids[0], ids[1]}) {
    auto lock = store.lock();
    // The old content is read first because replace_clip_content is given both the old and the new
    // content; the lock is held for the read and the write.
    auto old = database::get_clip_content(lock, id);
    ASSERT_TRUE(old.ok());
    ASSERT_TRUE(database::replace_clip_content(lock, id, *old, replacement).ok());
  }
  auto kept = decoded(pictures.serve(store, card(ids[0])).body);
  auto remade = decoded(pictures.serve(store, card(ids[1])).body);
  ASSERT_TRUE(kept && remade);
  // A held copy comes from 1600 x 900 into 576 x 400, at scale 0.36, giving 576 wide. A remade
  // copy comes from 800 x 800, at scale min(0.72, 0.5) = 0.5, giving 400 x 400. The width
  // therefore shows which copy was served.
  EXPECT_EQ(kept->width, 576u);  // the held copy of the 1600 x 900 picture
  EXPECT_EQ(remade->width, 400u);  // made anew from the 800 x 800 one
}

}  // namespace
