#include <random>

#include "capture_fixture.hpp"
#include "clipboard/reencode.hpp"
#include "database/settings.hpp"
#include "util/base64.hpp"

namespace capture_test {
namespace {

std::string data_url(const Bytes& png) { return std::string(clipboard::IMAGE_DATA_URL_PREFIX) + util::base64::encode(png); }

// The PNG colour type of a stored image (2 RGB, 6 RGBA).
int colour_type(const std::string& content) { return clipboard::decode_image_data_url(content).value().at(25); }

Bytes pixels_of(const std::string& content) {
  return clipboard::rgba_from_encoded(clipboard::decode_image_data_url(content).value()).value().bytes;
}

// Smooth bands (compress well) with the given alpha at every pixel but the first.
Bytes banded_rgba(std::uint32_t w, std::uint32_t h, unsigned char alpha) {
  Bytes b;
  for (std::uint32_t i = 0; i < w * h; ++i) {
    const auto v = static_cast<unsigned char>((i % w) / 6 * 10 + (i / w) / 9);
    b.insert(b.end(), {v, static_cast<unsigned char>(v / 3), 170, i == 0 ? static_cast<unsigned char>(255) : alpha});
  }
  return b;
}

class ReencodeTest : public CaptureTest {
 protected:
  std::int64_t save(const std::string& content, const char* category = "image") {
    auto lock = db.lock();
    EXPECT_TRUE(database::save_clip(lock, content, category).ok());
    return database::last_insert_rowid(lock);
  }
  std::size_t pass() { return clipboard::reencode_unchecked_images(db); }
};

// Images stored as first written (an opaque image in the RGBA PNG it was offered in, the
// fast encoding) get the small encoding at a later start, each looked at once: a later start
// decodes only what was stored since, so images that stay as they are (translucent, or not
// smaller when encoded again) are not decoded at every start.
TEST_F(ReencodeTest, StartUpPassReencodesOpaqueAndFastImagesOnceEach) {
  constexpr std::uint32_t W = 120, H = 90;
  const Bytes opaque = banded_rgba(W, H, 255);
  const Bytes translucent = banded_rgba(W, H, 128);
  const std::string opaque_offered = data_url(fixtures::rgba_png(W, H, opaque));
  const std::string translucent_offered = data_url(fixtures::rgba_png(W, H, translucent));

  // Noise in the fast encoding: encoding it again may gain nothing.
  clipboard::ClipboardImage noise;
  noise.width = 64, noise.height = 48;
  std::mt19937 rng(5);
  for (std::uint32_t i = 0; i < noise.width * noise.height; ++i)
    noise.bytes.insert(noise.bytes.end(), {static_cast<unsigned char>(rng()), static_cast<unsigned char>(rng()),
                                           static_cast<unsigned char>(rng()), 255});
  const std::string noise_fast = clipboard::image_to_base64(noise, util::PngEffort::fast).value();
  const std::string noise_small = clipboard::image_to_base64(noise).value();
  ASSERT_TRUE(clipboard::is_fast_png_data_url(noise_fast));

  fixtures::PngImage rgb_spec;
  rgb_spec.width = 4, rgb_spec.height = 3, rgb_spec.color_type = PNG_COLOR_TYPE_RGB;
  rgb_spec.rows.assign(4 * 3 * 3, 90);
  const std::string own_rgb = data_url(fixtures::png_file(rgb_spec));

  save(opaque_offered);
  save(translucent_offered);
  save(noise_fast);
  save(own_rgb);
  save(opaque_offered, "text");  // a text that happens to hold one
  const auto ids_before = clip_ids();

  EXPECT_EQ(pass(), 3u) << "the RGB PNG and the text are judged by their first bytes";
  auto rows = clips();
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(clip_ids(), ids_before) << "same rows";
  // The opaque image: now RGB, smaller, the same pixels and so the same fingerprint.
  EXPECT_EQ(colour_type(rows[0].first), 2);
  EXPECT_LT(rows[0].first.size(), opaque_offered.size());
  EXPECT_EQ(pixels_of(rows[0].first), opaque);
  EXPECT_EQ(clipboard::calculate_hash(pixels_of(rows[0].first)), clipboard::calculate_hash(opaque));
  EXPECT_EQ(rows[0].second, "image");
  EXPECT_EQ(rows[1].first, translucent_offered);
  // The noise: replaced only when the small encoding is smaller.
  EXPECT_EQ(rows[2].first, noise_small.size() < noise_fast.size() ? noise_small : noise_fast);
  EXPECT_EQ(pixels_of(rows[2].first), noise.bytes);
  EXPECT_EQ(rows[3].first, own_rgb);
  EXPECT_EQ(rows[4].first, opaque_offered);

  // A later start looks at nothing already looked at.
  EXPECT_EQ(pass(), 0u);
  EXPECT_EQ(clips(), rows);

  // What is stored since is looked at by the next start, once.
  save(translucent_offered);
  EXPECT_EQ(pass(), 1u);
  EXPECT_EQ(pass(), 0u);
  EXPECT_EQ(clips().back().first, translucent_offered);

  // A store open read-only is left alone and its images are looked at once it can write.
  save(opaque_offered);
  {
    auto lock = db.lock();
    lock.mark_read_only(database::ReadOnly{"disk full", true});
  }
  EXPECT_EQ(pass(), 0u);
  EXPECT_EQ(clips().back().first, opaque_offered);
  {
    auto lock = db.lock();
    lock.mark_writable();
  }
  EXPECT_EQ(pass(), 1u);
  EXPECT_EQ(colour_type(clips().back().first), 2);
  EXPECT_EQ(pixels_of(clips().back().first), opaque);

  // A deleted mark (or one that is not a number) means every image is looked at again.
  {
    auto lock = db.lock();
    ASSERT_TRUE(database::set_setting(lock, clipboard::IMAGES_CHECKED_THROUGH_KEY, "x1").ok());
  }
  const bool noise_kept = noise_small.size() >= noise_fast.size();
  EXPECT_EQ(pass(), 2u + (noise_kept ? 1u : 0u)) << "the translucent images, and the noise when it was kept";
}

}  // namespace
}  // namespace capture_test
