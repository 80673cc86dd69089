#pragma once
// The shortcut text grammar ("Control+Shift+KeyB", "ctrl+shift+b") and its error texts.
#include <string>
#include <string_view>

#include "platform/input.hpp"
#include "util/result.hpp"

namespace app {

util::Result<platform::KeyCombo> parse_shortcut(std::string_view text);
// The text without white space (ASCII or Unicode) at either end.
std::string_view trim_white_space(std::string_view text);
// True only when both texts parse and give the same combination.
bool same_shortcut(std::string_view a, std::string_view b);

}  // namespace app
