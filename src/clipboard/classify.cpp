#include "clipboard/classify.hpp"

#include <array>

#include "util/unicode.hpp"

namespace clipboard {
namespace {

bool is_ascii_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_hex_color(std::string_view t) {
  const std::size_t n = t.size();
  // Lengths 4, 5, 7 and 9 allow #rgb, #rgba, #rrggbb and #rrggbbaa; "#12345" (length 6) fails.
  if (!t.starts_with('#') || (n != 4 && n != 5 && n != 7 && n != 9)) return false;
  for (std::size_t i = 1; i < n; ++i) {
    if (!is_ascii_hex(t[i])) return false;
  }
  return true;
}

bool is_color_function(std::string_view t) {
  // Only the prefix and the last byte matter; ASCII lower-casing gives the same answer as
  // full lower-casing for both.
  const std::string lower = util::unicode::ascii_lower(t.substr(0, 5));
  const bool prefix = lower.starts_with("rgb(") || lower.starts_with("rgba(") ||
                      lower.starts_with("hsl(") || lower.starts_with("hsla(");
  // Only the prefix and the final ")" are checked, so "rgb(nonsense)" still counts as a colour.
  return prefix && t.ends_with(')');
}

bool is_link(std::string_view t) {
  return (t.size() >= 7 && t.starts_with("http://")) || (t.size() >= 8 && t.starts_with("https://"));
}

bool is_email(std::string_view t, bool has_space) {
  // Only a non-leading "@", some ".", and the absence of spaces are checked, so "a@b." qualifies.
  return !has_space && t.find('@') != std::string_view::npos &&
         t.find('.') != std::string_view::npos && !t.starts_with('@');
}

bool is_code(std::string_view t) {
  static constexpr std::array<std::string_view, 7> kMarkers = {
      "fn ", "let ", "const ", "def ", "import ", "=>", "function "};
  for (auto marker : kMarkers) {
    if (t.find(marker) != std::string_view::npos) return true;
  }
  return false;
}

bool is_number(std::string_view t, bool has_space) {
  if (has_space) return false;
  for (std::size_t pos = 0; pos < t.size();) {
    // next_code_point advances pos itself, which is why the loop has no increment.
    if (!is_number_char(util::unicode::next_code_point(t, pos))) return false;
  }
  return true;
}

}  // namespace

bool is_number_char(char32_t c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '.' || util::unicode::is_numeric(c);
}

std::string detect_category(std::string_view text) {
  const std::string_view t = util::unicode::trim_white_space(text);
  const bool has_space = t.find(' ') != std::string_view::npos;
  if (is_hex_color(t) || is_color_function(t)) return "color";
  if (is_link(t)) return "link";
  if (is_email(t, has_space)) return "email";
  if (is_code(t)) return "code";
  if (is_number(t, has_space)) return "number";
  return "text";
}

}  // namespace clipboard
