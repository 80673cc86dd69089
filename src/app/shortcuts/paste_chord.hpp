#pragma once
// The chord that pastes into the application in front. Control+V in general; terminals take
// Control+Shift+V (their Control+V is a literal-next or quoted insert); xterm and rxvt bind
// no key to the clipboard and paste the primary selection with Shift+Insert.
#include <cstdint>
#include <span>
#include <string>

#include "platform/input.hpp"

namespace app {

struct PasteChord {
  platform::Key key = platform::Key::V;
  std::uint8_t modifiers = platform::mods::Control;
  bool primary = false;  // the text must also be the primary selection
  bool operator==(const PasteChord&) const = default;
};

// For the names the desktop gives the focused application (WM_CLASS parts or an app id).
PasteChord paste_chord_for(std::span<const std::string> names);

}  // namespace app
