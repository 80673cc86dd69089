#pragma once
// The modifiers of the paste chord (with V) for the application in front: terminals take
// Control+Shift+V (their Control+V is a literal-next or quoted insert), the rest Control+V.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace app {

// Whether one of the names (WM_CLASS parts or an app id) is that of a usual terminal.
bool is_terminal_app(std::span<const std::string> names);

std::uint8_t paste_modifiers_for(std::span<const std::string> names);

}  // namespace app
