#include "platform/portal/portal_triggers.hpp"

namespace platform::portal {

namespace {

// The X keysym name of a physical key on a US layout.
std::string keysym_name(Key key) {
  const int k = static_cast<int>(key);
  if (key >= Key::A && key <= Key::Z) return std::string(1, char('a' + (k - static_cast<int>(Key::A))));
  if (key >= Key::Digit0 && key <= Key::Digit9) return std::string(1, char('0' + (k - static_cast<int>(Key::Digit0))));
  if (key >= Key::Numpad0 && key <= Key::Numpad9) return "KP_" + std::to_string(k - static_cast<int>(Key::Numpad0));
  if (key >= Key::F1 && key <= Key::F24) return "F" + std::to_string(k - static_cast<int>(Key::F1) + 1);
  switch (key) {
    case Key::Backquote: return "grave";
    case Key::Backslash: return "backslash";
    case Key::BracketLeft: return "bracketleft";
    case Key::BracketRight: return "bracketright";
    case Key::Comma: return "comma";
    case Key::Equal: return "equal";
    case Key::Minus: return "minus";
    case Key::Period: return "period";
    case Key::Quote: return "apostrophe";
    case Key::Semicolon: return "semicolon";
    case Key::Slash: return "slash";
    case Key::Backspace: return "BackSpace";
    case Key::CapsLock: return "Caps_Lock";
    case Key::Enter: return "Return";
    case Key::Space: return "space";
    case Key::Tab: return "Tab";
    case Key::Delete: return "Delete";
    case Key::End: return "End";
    case Key::Home: return "Home";
    case Key::Insert: return "Insert";
    case Key::PageDown: return "Page_Down";
    case Key::PageUp: return "Page_Up";
    case Key::PrintScreen: return "Print";
    case Key::ScrollLock: return "Scroll_Lock";
    case Key::Escape: return "Escape";
    case Key::Pause: return "Pause";
    case Key::ArrowDown: return "Down";
    case Key::ArrowLeft: return "Left";
    case Key::ArrowRight: return "Right";
    case Key::ArrowUp: return "Up";
    case Key::NumLock: return "Num_Lock";
    case Key::NumpadAdd: return "KP_Add";
    case Key::NumpadDecimal: return "KP_Decimal";
    case Key::NumpadDivide: return "KP_Divide";
    case Key::NumpadEnter: return "KP_Enter";
    case Key::NumpadEqual: return "KP_Equal";
    case Key::NumpadMultiply: return "KP_Multiply";
    case Key::NumpadSubtract: return "KP_Subtract";
    case Key::AudioVolumeDown: return "XF86AudioLowerVolume";
    case Key::AudioVolumeUp: return "XF86AudioRaiseVolume";
    case Key::AudioVolumeMute: return "XF86AudioMute";
    case Key::MediaPlay: return "XF86AudioPlay";
    case Key::MediaPause: return "XF86AudioPause";
    case Key::MediaPlayPause: return "XF86AudioPlay";
    case Key::MediaStop: return "XF86AudioStop";
    case Key::MediaTrackNext: return "XF86AudioNext";
    case Key::MediaTrackPrevious: return "XF86AudioPrev";
    default: return "";
  }
}

}  // namespace

std::string preferred_trigger(KeyCombo combo) {
  std::string key = keysym_name(combo.key);
  if (key.empty()) return "";
  std::string out;
  if (combo.modifiers & mods::Control) out += "CTRL+";
  if (combo.modifiers & mods::Alt) out += "ALT+";
  if (combo.modifiers & mods::Shift) out += "SHIFT+";
  if (combo.modifiers & mods::Super) out += "LOGO+";
  return out + key;
}

}  // namespace platform::portal
