#include <gtest/gtest.h>

#include "clipboard/classify.hpp"

namespace {

TEST(DetectCategory, FirstMatchingRuleOnTheTrimmedText) {
  const std::pair<const char*, const char*> cases[] = {
      // colour: a hash and 3, 4, 6 or 8 hex digits, any case
      {"#abc", "color"}, {"#ABCD", "color"}, {"#a1B2c3", "color"}, {"#a1b2c3d4", "color"},
      {"#ab", "text"}, {"#abcde", "text"}, {"#abcdeff", "text"}, {"#abg", "text"}, {"#", "text"},
      {"#１２３", "text"},  // fullwidth digits are not ASCII hex
      // colour functions: prefix in any case, closing parenthesis last, inside unchecked
      {"RGB(1, 2, 3)", "color"}, {"hsla(120, 50%, 50%, .3)", "color"}, {"rgba()", "color"},
      {"rgb(1, 2, 3", "text"}, {"rgb (1,2,3)", "text"},
      // surrounding white space never changes the category
      {"  #fff\n", "color"}, {"\u3000rgb(0,0,0)\t", "color"},
      // links: case-sensitive scheme, anything after it
      {"https://a b", "link"}, {"http://x", "link"}, {"HTTPS://x", "text"}, {"https://example.com/import x", "link"},
      {"http:/", "text"},
      // email: no space, "@" and "." anywhere, not starting with "@"
      {"a.b@c", "email"}, {"me@example.org", "email"}, {"@a.b", "text"}, {"a@b", "text"},
      {"a @b.c", "text"},
      // code markers, with their trailing space ("=>" without)
      {"let x = 1", "code"}, {"a => b", "code"}, {"x=>y", "code"}, {"please let me know", "code"},
      {"letter", "text"}, {"constant", "text"}, {"def f(): pass", "code"}, {"import os", "code"},
      {"function f() {}", "code"}, {"fn main() {}", "code"},
      {"rgb(let x)", "color"},  // colour wins over code
      // numbers: digits of any script, "-" and ".", no space
      {"-1.5", "number"}, {"1.2.3", "number"}, {"---", "number"}, {"٣٤", "number"}, {"½", "number"},
      {"Ⅻ", "number"}, {"²", "number"}, {"42", "number"},
      {"1,000", "text"}, {"1e5", "text"}, {"+1", "text"}, {"1 2", "text"},
      {"1\t2", "text"},  // a tab is no space, but no number character either
      {"hello world", "text"},
  };
  for (auto [in, want] : cases) EXPECT_EQ(clipboard::detect_category(in), want) << in;
}

TEST(IsNumberChar, DigitsOfEveryScriptAndTwoPunctuationMarks) {
  for (char32_t c : {U'0', U'9', U'-', U'.', U'\u0663', U'\u00BD', U'\u00B2', U'\u2163', U'\U0001D7D8'}) {
    EXPECT_TRUE(clipboard::is_number_char(c)) << static_cast<unsigned>(c);
  }
  for (char32_t c : {U'+', U',', U'e', U'E', U' ', U'a', U'#', U'\u2212'}) {
    EXPECT_FALSE(clipboard::is_number_char(c)) << static_cast<unsigned>(c);
  }
}

}  // namespace
