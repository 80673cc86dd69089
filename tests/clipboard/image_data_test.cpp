/*
 * Follows clipboard images through one pipeline. calculate_hash fingerprints raw RGBA bytes, and
 * image_to_base64 writes them as a PNG data URL. decode_image_data_url turns the URL back into
 * file bytes, and rgba_from_encoded turns those into pixels. The round-trip cases check that every
 * stored form decodes to the offered pixels, so the fingerprint of what is stored equals the
 * fingerprint of what was offered. The error cases pin the exact messages for pixel buffers that
 * are too short and for bad base64.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "clipboard/image_data.hpp"
#include "support/image_fixtures.hpp"
#include "util/base64.hpp"
#include "util/siphash.hpp"

namespace {

using Bytes = std::vector<unsigned char>;

// Byte i is i mod 256, so the bytes count up and wrap; for example counting(300)[257] is 1.
Bytes counting(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(i);
  return b;
}

TEST(CalculateHash, KnownFingerprints) {
  // SipHash-1-3, zero key, over LE64(length) followed by the bytes; values computed with an
  // independent implementation.
  EXPECT_EQ(clipboard::calculate_hash({}), 0xbd60acb658c79e45ULL);
  EXPECT_EQ(clipboard::calculate_hash(Bytes{0xFF, 0x00, 0x00, 0xFF}), 0xd6d533f8af2b7b68ULL);
  EXPECT_EQ(clipboard::calculate_hash(Bytes(16, 0xFF)), 0x0649a5fa3eea24ffULL);
  EXPECT_EQ(clipboard::calculate_hash(counting(64)), 0x47ee413eb5b62e62ULL);
}

TEST(CalculateHash, IsSipHashOfTheLengthPrefixedMessage) {
  for (std::size_t n : {0u, 1u, 7u, 8u, 9u, 300u}) {
    const Bytes data = counting(n);
    Bytes message(8);
    // Writes n as eight little-endian bytes; for n = 300 (0x12C) the prefix is 0x2C 0x01 followed
    // by six zero bytes.
    for (int i = 0; i < 8; ++i) message[i] = static_cast<unsigned char>(static_cast<std::uint64_t>(n) >> (8 * i));
    message.insert(message.end(), data.begin(), data.end());
    // Hashes the hand-built message in one piece, so each n checks that calculate_hash adds the
    // length prefix itself rather than hashing the bytes alone.
    util::SipHasher13 whole(0, 0);
    whole.update(message);
    EXPECT_EQ(clipboard::calculate_hash(data), whole.finish()) << n;
  }
  // The empty message is the eight zero bytes of its length.
  util::SipHasher13 zeros(0, 0);
  zeros.update(Bytes(8, 0));
  EXPECT_EQ(clipboard::calculate_hash({}), zeros.finish());
}

TEST(CalculateHash, DependsOnTheBytesAlone) {
  const Bytes px = counting(48);
  // The same 48 bytes are read as 12x1, 1x12 and 2x6. Width and height do not enter the
  // fingerprint, so equal bytes in different shapes hash alike.
  clipboard::ClipboardImage wide{12, 1, px}, tall{1, 12, px}, square{2, 6, px};
  EXPECT_EQ(clipboard::calculate_hash(wide.bytes), clipboard::calculate_hash(tall.bytes));
  EXPECT_EQ(clipboard::calculate_hash(wide.bytes), clipboard::calculate_hash(square.bytes));
  Bytes other = px;
  // Flipping the lowest bit of the last byte must change the hash, so no trailing byte is ignored.
  other[47] ^= 1;
  EXPECT_NE(clipboard::calculate_hash(other), clipboard::calculate_hash(px));
}

TEST(ImageToBase64, IsAPngDataUrlThatDecodesToTheSamePixels) {
  // 24 bytes: 3 x 2 pixels of 4 bytes each.
  const Bytes rgba = counting(3 * 2 * 4);
  auto url = clipboard::image_to_base64({3, 2, rgba});
  ASSERT_TRUE(url.ok()) << url.error();
  ASSERT_TRUE(url->starts_with("data:image/png;base64,"));
  // The payload must stay on one line, with no CR or LF anywhere.
  EXPECT_EQ(url->find_first_of("\r\n"), std::string::npos);
  auto png = clipboard::decode_image_data_url(*url);
  ASSERT_TRUE(png.ok());
  auto back = clipboard::rgba_from_encoded(*png);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 3u);
  EXPECT_EQ(back->height, 2u);
  EXPECT_EQ(back->bytes, rgba);
  EXPECT_TRUE(clipboard::is_image_data_url(*url));
}

// What the watcher stores for an offered image decodes to the offered pixels, fingerprint
// and all: in the encoder's RGB form for opaque images, RGBA for the others, and as the
// offered file itself when that is already in the stored form.
TEST(ImageToBase64, StoredFormsDecodeToTheOfferedPixels) {
  Bytes opaque = counting(6 * 5 * 4);
  // Every fourth byte, starting at index 3, is alpha; setting each to 0xFF makes the image fully
  // opaque.
  for (std::size_t i = 3; i < opaque.size(); i += 4) opaque[i] = 0xFF;
  Bytes translucent = opaque;
  // Sets the alpha of pixel 7 (byte 4*7+3 = 31) to 128, so exactly one pixel is partly
  // transparent.
  translucent[4 * 7 + 3] = 128;
  fixtures::PngImage rgb_spec;
  rgb_spec.width = 6, rgb_spec.height = 5, rgb_spec.color_type = PNG_COLOR_TYPE_RGB;
  // Copies the first three bytes of each RGBA pixel and drops alpha, giving 6*5*3 = 90 bytes of
  // RGB rows.
  for (std::size_t i = 0; i < opaque.size(); i += 4) rgb_spec.rows.insert(rgb_spec.rows.end(), &opaque[i], &opaque[i + 3]);
  // Builds a TIFF with four samples per pixel, the fourth marked as unassociated alpha, from the
  // given RGBA bytes.
  auto tiff_of = [](const Bytes& rgba) {
    fixtures::TiffImage ts;
    ts.width = 6, ts.height = 5, ts.spp = 4, ts.extra = EXTRASAMPLE_UNASSALPHA, ts.samples = rgba;
    return fixtures::tiff_file(ts);
  };
  struct Case {
    const char* name;
    Bytes offered;
    const Bytes* pixels;
    bool own_kept;  // the offered file is stored as it is, with nothing to re-encode
    int stored_type;  // PNG colour type of what is stored at last
  };
  // Only the RGB PNG and the translucent RGBA PNG are already in the stored form. The opaque RGBA
  // PNG must end as RGB (type 2), and both TIFFs must be encoded afresh.
  const Case cases[] = {
      {"RGB PNG", fixtures::png_file(rgb_spec), &opaque, true, 2},
      {"opaque RGBA PNG", fixtures::rgba_png(6, 5, opaque), &opaque, false, 2},
      {"translucent RGBA PNG", fixtures::rgba_png(6, 5, translucent), &translucent, true, 6},
      {"opaque TIFF", tiff_of(opaque), &opaque, false, 2},
      {"translucent TIFF", tiff_of(translucent), &translucent, false, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = clipboard::rgba_from_encoded(c.offered);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->bytes, *c.pixels);
    EXPECT_EQ(clipboard::own_png_in_stored_form(*image), c.own_kept);
    const std::uint64_t fingerprint = clipboard::calculate_hash(image->bytes);
    // What is stored at once (the watcher's quick form), then what the re-encoding writes.
    const std::string quick = clipboard::image_to_base64(*image, util::PngEffort::fast).value();
    // Leaves the offered file out and keeps only width, height and bytes, so the small-effort call
    // must encode the pixels instead of handing back the offered PNG.
    clipboard::ClipboardImage pixels_only{image->width, image->height, image->bytes};
    const std::string final_form =
        c.own_kept ? quick : clipboard::image_to_base64(pixels_only, util::PngEffort::small).value();
    // When the offered file is kept, the quick data URL carries exactly the offered PNG bytes.
    if (c.own_kept) { EXPECT_EQ(clipboard::decode_image_data_url(quick).value(), image->png); }
    for (const auto* url : {&quick, &final_form}) {
      const Bytes png = clipboard::decode_image_data_url(*url).value();
      auto back = clipboard::rgba_from_encoded(png);
      ASSERT_TRUE(back);
      EXPECT_EQ(back->bytes, *c.pixels);
      EXPECT_EQ(clipboard::calculate_hash(back->bytes), fingerprint);
    }
    // Byte 25 of a PNG is the IHDR colour type, after the 8-byte signature, the chunk length and
    // type, width, height and bit depth: 2 is RGB, 6 is RGBA.
    EXPECT_EQ(clipboard::decode_image_data_url(final_form).value()[25], c.stored_type);
  }
}

TEST(ImageToBase64, PixelBytesMustCoverTheImage) {
  // A 2x2 RGBA image needs 16 bytes; 21 are given here.
  Bytes extra = counting(2 * 2 * 4 + 5);
  auto longer = clipboard::image_to_base64({2, 2, extra});
  // The first result is already computed, so cutting the bytes to exactly 16 and encoding again
  // must give the same URL.
  extra.resize(16);
  ASSERT_TRUE(longer.ok());
  EXPECT_EQ(*longer, clipboard::image_to_base64({2, 2, extra}).value());  // extra bytes unused

  // Each case has fewer bytes than width*height*4 requires, including sizes whose byte count
  // overflows 64 bits. All are refused with the same message.
  const clipboard::ClipboardImage short_cases[] = {
      {2, 2, Bytes(15)},
      {1ull << 32, 1, Bytes(16)},           // side beyond 32 bits
      {1ull << 62, 1ull << 62, Bytes(16)},  // product beyond 64 bits
  };
  for (const auto& image : short_cases) {
    auto r = clipboard::image_to_base64(image);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Failed to create ImageBuffer from raw bytes");
  }
  auto zero = clipboard::image_to_base64({0, 0, {}});
  EXPECT_FALSE(zero.ok());  // the encoder's own message
}

TEST(DecodeImageDataUrl, PayloadRulesAndWhiteSpace) {
  const std::string b64 = util::base64::encode(Bytes{'h', 'e', 'l', 'l', 'o', '!'});  // aGVsbG8h
  // In these cases a comma ends a header when the text before it mentions image or the comma
  // directly follows "data:". White space, Unicode spaces included, is dropped before decoding,
  // and with no comma the whole text is decoded.
  const std::pair<std::string, std::string> cases[] = {
      {"data:image/png;base64," + b64, "hello!"},
      {"  data:image/png;base64,aGVs\nbG8h \r\n", "hello!"},        // broken over lines
      {"data:image/png;base64,aGVs\u2003bG8h\u00A0", "hello!"},    // Unicode white space
      {b64, "hello!"},                                             // no comma: whole text
      {"image,aGVsbG8h", "hello!"},                                // header mentions image
      {"data:,aGVsbG8h", "hello!"},                                // comma at 5
  };
  for (const auto& [url, want] : cases) {
    auto r = clipboard::decode_image_data_url(url);
    ASSERT_TRUE(r.ok()) << url << ": " << r.error();
    EXPECT_EQ(std::string(r->begin(), r->end()), want) << url;
  }
}

TEST(DecodeImageDataUrl, ErrorsNameTheFault) {
  const std::pair<const char*, const char*> cases[] = {
      {"data:image/png;base64,aGVsbG8", "Invalid padding."},
      {"data:image/png;base64,QR==", "Invalid last symbol 82, offset 1."},
      {"data:image/png;base64,aGV*bG8h", "Invalid symbol 42, offset 3."},
      {"dat:x,aGVsbG8h", "Invalid symbol 58, offset 3."},  // header not recognised: decoded whole
      {"data:image/png;base64,a", "Invalid input length."},
  };
  // Each error is the decoder's message after a fixed prefix, and offsets count within the decoded
  // text. "dat:x," is not a header, so the colon (symbol 58) fails at offset 3. In "QR==", R
  // leaves nonzero bits that one output byte cannot hold, so it is an invalid last symbol.
  for (auto [url, fault] : cases) {
    auto r = clipboard::decode_image_data_url(url);
    ASSERT_FALSE(r.ok()) << url;
    EXPECT_EQ(r.error(), std::string("Failed to decode base64 image data: ") + fault) << url;
  }
}

TEST(IsImageDataUrl, SchemeAndBase64Marker) {
  // In these cases only text whose leading white space is followed by lowercase "data:" can count,
  // and it also needs "image" in the media type or ";base64," anywhere after it.
  const std::pair<const char*, bool> cases[] = {
      {"data:image/png;base64,AAAA", true},
      {"  data:image/gif,xyz", true},
      {"data:text/plain;base64,aGk=", true},
      {"data:,hi", false},
      {"data:text/plain,hi;base64,", true},
      {"DATA:image/png;base64,AAAA", false},
      {"Data:text/plain;base64,aGk=", false},
      {"see data:image/png", false},
      {"", false},
  };
  for (auto [text, want] : cases) EXPECT_EQ(clipboard::is_image_data_url(text), want) << text;
}

TEST(RgbaFromEncoded, SameDecoderForEveryFormat) {
  const Bytes rgba = counting(2 * 2 * 4);
  auto from_png = clipboard::rgba_from_encoded(fixtures::rgba_png(2, 2, rgba));
  fixtures::TiffImage ts;
  ts.width = 2, ts.height = 2, ts.spp = 4, ts.extra = EXTRASAMPLE_UNASSALPHA, ts.samples = rgba;
  auto from_tiff = clipboard::rgba_from_encoded(fixtures::tiff_file(ts));
  // PNG and TIFF of the same pixels decode to the same bytes and so to the same fingerprint.
  ASSERT_TRUE(from_png && from_tiff);
  EXPECT_EQ(from_png->bytes, rgba);
  EXPECT_EQ(clipboard::calculate_hash(from_png->bytes), clipboard::calculate_hash(from_tiff->bytes));
  // Bytes that start with a GIF signature give no image.
  EXPECT_FALSE(clipboard::rgba_from_encoded(Bytes{'G', 'I', 'F', '8', '9', 'a'}));
}

}  // namespace
