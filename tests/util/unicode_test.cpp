/*
 * Tests the util::unicode helpers: the exact set of White_Space code points and the trim, remove
 * and blank checks built on it, numeric characters, full lower-casing, UTF-8 repair and
 * validation, prefixes cut on a character boundary, UTF-16 length, and finding a bad byte anywhere
 * in a long ASCII text.
 */
#include <gtest/gtest.h>

#include <string>

#include "util/unicode.hpp"

namespace uc = util::unicode;

namespace {

TEST(Unicode, WhiteSpaceIsExactlyTheTwentyFiveCodePoints) {
  int count = 0;
  // Every code point from 0 to 0x10FFFF is scanned, so a single extra or missing member changes
  // the count.
  for (char32_t c = 0; c < 0x110000; ++c) count += uc::is_white_space(c) ? 1 : 0;
  EXPECT_EQ(count, 25);
  // Only 16 members are listed by name; the count of 25 also covers U+2001 to U+2009, which lie
  // between the two listed ends of that range.
  for (char32_t c : {U'\t', U'\n', U'\v', U'\f', U'\r', U' ', U'\u0085', U'\u00A0', U'\u1680', U'\u2000',
                     U'\u200A', U'\u2028', U'\u2029', U'\u202F', U'\u205F', U'\u3000'}) {
    EXPECT_TRUE(uc::is_white_space(c)) << static_cast<unsigned>(c);
  }
  // Not White_Space although often taken for it.
  for (char32_t c : {U'\u200B', U'\u180E', U'\uFEFF', U'\u001C'}) EXPECT_FALSE(uc::is_white_space(c));
}

TEST(Unicode, TrimAndRemoveUseTheWholeSet) {
  EXPECT_EQ(uc::trim_white_space("\u3000\t a b\u202F\n"), "a b");
  // No-break space counts as white space too, so input made only of white space trims to an empty
  // string.
  EXPECT_EQ(uc::trim_white_space(" \u00A0 "), "");
  EXPECT_EQ(uc::trim_white_space("x"), "x");
  EXPECT_EQ(uc::remove_white_space("a\u2028b c\u0085d"), "abcd");
  EXPECT_TRUE(uc::is_blank("\u2003\r\n"));
  // A zero width space is not White_Space, so a string holding only that is not blank.
  EXPECT_FALSE(uc::is_blank("\u200B"));
}

TEST(Unicode, NumericCategories) {
  // Digits of other scripts, fractions, superscripts, Roman numerals, ideographic zero and a digit
  // outside the basic plane all count as numeric.
  for (char32_t c : {U'7', U'\u0663', U'\u00BD', U'\u00B2', U'\u216B', U'\u3007', U'\U0001D7CE'}) {
    EXPECT_TRUE(uc::is_numeric(c)) << static_cast<unsigned>(c);
  }
  // Signs, separators and exponent letters occur in written numbers but are not numeric
  // characters.
  for (char32_t c : {U'a', U'+', U',', U'e', U'-', U'\u00AA'}) EXPECT_FALSE(uc::is_numeric(c));
}

TEST(Unicode, LowerCasing) {
  const std::pair<const char*, const char*> cases[] = {
      {"ABC xyz", "abc xyz"},
      {"ÄÖÜ ÀÉ", "äöü àé"},
      {"ĀĂĄ", "āăą"},           // alternating blocks
      {"ΣΑΣ", "σασ"},           // no context-dependent final sigma
      {"İ", "i\u0307"},         // the one multi-character mapping
      {"Ⅻ", "ⅻ"},
      {"\U00010400", "\U00010428"},  // outside the BMP
      {"ß", "ß"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(uc::to_lower(in), out) << in;
  // ascii_lower changes only A to Z and leaves the bytes of Ä as they are.
  EXPECT_EQ(uc::ascii_lower("ÄBC"), "Äbc");
}

TEST(Unicode, InvalidUtf8IsReplacedPerBadSequence) {
  // The expected outputs fix how many U+FFFD replace a bad sequence. Overlong, surrogate and
  // out-of-range sequences get one per byte, while a truncated start of a valid sequence gets one
  // in all.
  const std::pair<std::string, std::string> cases[] = {
      {"a\xFF" "b", "a\uFFFD" "b"},
      {"\xC0\xAF", "\uFFFD\uFFFD"},           // overlong
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // surrogate
      {"\xE2\x82", "\uFFFD"},                  // truncated
      {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"ok \uFFFD", "ok \uFFFD"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(uc::to_valid_utf8(in), out);
    // An input counts as valid exactly when repair leaves it unchanged; the last case shows that
    // an existing U+FFFD is valid.
    EXPECT_EQ(uc::is_valid_utf8(in), in == out);
  }
  // The explicit length of 3 keeps the embedded NUL in the string, and NUL is valid UTF-8.
  EXPECT_TRUE(uc::is_valid_utf8(std::string("a\0b", 3)));
}

}  // namespace

namespace {

TEST(Unicode, Utf8PrefixEndsOnACharacterBoundary) {
  struct Case {
    std::string text;
    std::size_t max;
    std::string prefix;
  };
  // The cut is made at max bytes and then moved back to a lead byte when it falls inside a
  // sequence. For example, "a\xc3\xa9z" at 2 would end on \xc3, whose sequence needs \xa9, so the
  // prefix is only "a".
  const Case cases[] = {
      {"abc", 5, "abc"},
      {"abc", 3, "abc"},
      {"abc", 2, "ab"},
      {"a\xc3\xa9z", 2, "a"},                 // the cut falls inside a two-byte sequence
      {"a\xc3\xa9z", 3, "a\xc3\xa9"},
      {"\xe2\x82\xac\xe2\x82\xac", 4, "\xe2\x82\xac"},
      {"\xe2\x82\xac\xe2\x82\xac", 5, "\xe2\x82\xac"},
      {"x\xf0\x9d\x84\x9ey", 4, "x"},         // three bytes into a four-byte sequence
      {"x\xf0\x9d\x84\x9ey", 5, "x\xf0\x9d\x84\x9e"},
      {"\xc3\xa9", 0, ""},
      {"a\x80\x80\x80\x80z", 3, "a\x80\x80"},  // no lead byte within reach: the byte cut stands
  };
  for (const auto& c : cases) {
    // Each failure is labelled with the text and the limit of its case.
    SCOPED_TRACE(testing::PrintToString(c.text) + " at " + std::to_string(c.max));
    EXPECT_EQ(util::unicode::utf8_prefix(c.text, c.max), c.prefix);
  }
}

TEST(Unicode, Utf16LengthCountsAsScriptsDo) {
  EXPECT_EQ(util::unicode::utf16_length(""), 0u);
  EXPECT_EQ(util::unicode::utf16_length("abc"), 3u);
  // é and € each take one UTF-16 unit, so 5 bytes count as 2.
  EXPECT_EQ(util::unicode::utf16_length("\xc3\xa9\xe2\x82\xac"), 2u);
  // The four-byte character needs a surrogate pair, 2 units, and 'a' adds 1, which makes 3.
  EXPECT_EQ(util::unicode::utf16_length("\xf0\x9d\x84\x9e" "a"), 3u);  // outside the basic plane: a pair
}

}  // namespace

namespace {

// Long ASCII runs are checked a word at a time: a bad byte is found wherever it stands.
TEST(Unicode, BadByteIsFoundAtEveryPlaceOfALongText) {
  // Each of the 24 positions is tried. Putting a valid 'b' back at that spot must pass, so a
  // failure comes from the bad byte alone and not from its place.
  for (std::size_t at = 0; at < 24; ++at) {
    std::string text(24, 'a');
    text[at] = '\xff';
    EXPECT_FALSE(uc::is_valid_utf8(text)) << at;
    text[at] = 'b';
    EXPECT_TRUE(uc::is_valid_utf8(text)) << at;
  }
}

}  // namespace
