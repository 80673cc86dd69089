#pragma once
// Unicode helpers over UTF-8 text: the White_Space set, the numeric categories, lower-casing
// and lossy decoding. Invalid UTF-8 is read as U+FFFD, one replacement per bad sequence.
#include <cstddef>
#include <string>
#include <string_view>

namespace util::unicode {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes the code point at s[pos] and moves pos past it. pos must be < s.size().
char32_t next_code_point(std::string_view s, std::size_t& pos);
void append_utf8(std::string& out, char32_t c);

bool is_valid_utf8(std::string_view s);
// The longest prefix of at most max_bytes that ends on a character boundary: a sequence that
// the cut would split is left out whole.
std::string_view utf8_prefix(std::string_view s, std::size_t max_bytes);
// UTF-16 code units of valid UTF-8 text (what a script engine's string length counts).
std::size_t utf16_length(std::string_view s);
// Invalid sequences replaced with U+FFFD.
std::string to_valid_utf8(std::string_view s);

// The White_Space property (25 code points).
bool is_white_space(char32_t c);
// General category Nd, Nl or No.
bool is_numeric(char32_t c);

// Without leading and trailing White_Space characters.
std::string_view trim_white_space(std::string_view s);
bool is_blank(std::string_view s);
// Every White_Space character removed.
std::string remove_white_space(std::string_view s);

// Full Unicode lower-casing (context-free mappings).
std::string to_lower(std::string_view s);
// Only A-Z lower-cased; every other byte kept.
std::string ascii_lower(std::string_view s);

}  // namespace util::unicode
