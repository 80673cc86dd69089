#pragma once
// Short texts shown on the island.
#include <cstddef>
#include <string>
#include <string_view>

namespace notch {

inline constexpr std::size_t NOTCH_PREVIEW_CHARS = 160;
inline constexpr std::size_t QUEUE_PREVIEW_CHARS = 48;

// The first `count` characters (code points); invalid UTF-8 read as U+FFFD.
std::string first_chars(std::string_view text, std::size_t count);

// Without leading and trailing white space, then cut to `count` characters.
std::string trimmed_preview(std::string_view text, std::size_t count);

}  // namespace notch
