/*
 * Checks util::base64 against the standard test vectors and a round trip of all 256 byte values.
 * It also checks the exact error text for each kind of non-canonical input.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/base64.hpp"

namespace {

std::vector<unsigned char> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Base64, EncodesRfc4648Vectors) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (auto [plain, encoded] : cases) {
    EXPECT_EQ(util::base64::encode(bytes(plain)), encoded);
    auto back = util::base64::decode(encoded);
    ASSERT_TRUE(back.ok()) << encoded;
    EXPECT_EQ(*back, bytes(plain));
  }
}

TEST(Base64, RoundTripsEveryByteValue) {
  std::vector<unsigned char> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<unsigned char>(i);
  const std::string text = util::base64::encode(all);
  EXPECT_NE(text.find('+'), std::string::npos);
  EXPECT_NE(text.find('/'), std::string::npos);
  EXPECT_EQ(util::base64::decode(text).value(), all);
}

TEST(Base64, RejectsNonCanonicalInputWithItsDescription) {
  // Symbols are reported as their ASCII codes at 0-based offsets: in "QR==", R is 82 at offset 1,
  // and a space is 32.
  const std::pair<const char*, const char*> cases[] = {
      {"Zg", "Invalid padding."},          // padding missing
      {"Zm8", "Invalid padding."},
      {"Zg=", "Invalid padding."},
      {"Zg===", "Invalid padding."},
      {"Zm9v=", "Invalid padding."},
      {"Z", "Invalid input length."},
      {"Zm9vY", "Invalid input length."},
      {"Zm9vY===", "Invalid input length."},
      {"QR==", "Invalid last symbol 82, offset 1."},  // spare bits set
      {"Zm9=", "Invalid last symbol 57, offset 2."},
      {"Zm 9v", "Invalid symbol 32, offset 2."},
      {"Zg==Zg==", "Invalid symbol 61, offset 2."},  // padding in the middle
      {"Zm9v-_==", "Invalid symbol 45, offset 4."},  // URL-safe alphabet
  };
  for (auto [text, message] : cases) {
    auto r = util::base64::decode(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error(), message) << text;
  }
  // Q is 16, giving 010000 010000. The first eight bits are 0x41, 'A', and the four spare bits are
  // zero, unlike "QR", where R (17) leaves one of them set.
  EXPECT_EQ(util::base64::decode("QQ==").value(), bytes("A"));
}

}  // namespace
