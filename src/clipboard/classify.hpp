#pragma once
// The category of a captured text.
#include <string>
#include <string_view>

namespace clipboard {

// One of "color", "link", "email", "code", "number", "text" (first rule that matches).
std::string detect_category(std::string_view text);

// 0-9, "-", "." and every character of general category Nd, Nl or No.
bool is_number_char(char32_t c);

}  // namespace clipboard
