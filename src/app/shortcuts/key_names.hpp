#pragma once
// Key names of the shortcut grammar ("KeyB", "b", "F5", "ArrowUp", ...), letter case ignored.
#include <optional>
#include <string>
#include <string_view>

#include "platform/input.hpp"

namespace app {

std::optional<platform::Key> key_from_name(std::string_view name);
// ASCII letters upper-cased, everything else as it is.
std::string ascii_upper(std::string_view s);

}  // namespace app
