/*
 * Cuts clip text for the island to a count of code points, optionally after trimming white space.
 */
#include "notch/preview.hpp"

#include "util/unicode.hpp"

namespace notch {

std::string first_chars(std::string_view text, std::size_t count) {
  std::string out;
  std::size_t pos = 0;
  // Each pass takes one code point, so `count` limits characters, not bytes.
  for (std::size_t taken = 0; taken < count && pos < text.size(); ++taken)
    util::unicode::append_utf8(out, util::unicode::next_code_point(text, pos));
  return out;
}

std::string trimmed_preview(std::string_view text, std::size_t count) {
  return first_chars(util::unicode::trim_white_space(text), count);
}

}  // namespace notch
