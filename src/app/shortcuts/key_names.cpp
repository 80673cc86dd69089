/*
 * Maps shortcut key names to platform keys through one table, built on first use and searched by
 * the upper-cased name, so "keyb", "KeyB" and "b" all find the same key. Loops fill in letters,
 * digits, numpad digits and function keys. A fixed list adds the rest, including short aliases and
 * punctuation written as the symbol itself.
 */
#include "app/shortcuts/key_names.hpp"

#include <string>
#include <unordered_map>

namespace app {

namespace {

using platform::Key;

// Counts i keys on from first, so the loops below rely on A to Z, Digit0 to Digit9, Numpad0 to
// Numpad9 and F1 to F24 being consecutive in the Key enum; offset(Key::F1, 4) gives the key four
// after F1.
Key offset(Key first, int i) { return static_cast<Key>(static_cast<int>(first) + i); }

std::unordered_map<std::string, Key> build_table() {
  std::unordered_map<std::string, Key> t;
  for (int i = 0; i < 26; ++i) {
    std::string letter(1, static_cast<char>('A' + i));
    // Both the long and the bare spelling go in, e.g. i = 1 stores "KEYB" and "B"; every stored
    // name is upper case because lookups are upper-cased before the search.
    t["KEY" + letter] = t[letter] = offset(Key::A, i);
  }
  for (int i = 0; i < 10; ++i) {
    std::string digit(1, static_cast<char>('0' + i));
    t["DIGIT" + digit] = t[digit] = offset(Key::Digit0, i);
    // "NUMPAD7" and "NUM7" give the numpad key, while "7" and "DIGIT7" give the top-row digit.
    t["NUMPAD" + digit] = t["NUM" + digit] = offset(Key::Numpad0, i);
  }
  // i runs from 1, so "F1" lands on F1 itself and "F24" on the key 23 after F1.
  for (int i = 1; i <= 24; ++i) t["F" + std::to_string(i)] = offset(Key::F1, i - 1);

  const std::pair<const char*, Key> named[] = {
      {"BACKQUOTE", Key::Backquote}, {"`", Key::Backquote},
      {"BACKSLASH", Key::Backslash}, {"\\", Key::Backslash},
      {"BRACKETLEFT", Key::BracketLeft}, {"[", Key::BracketLeft},
      {"BRACKETRIGHT", Key::BracketRight}, {"]", Key::BracketRight},
      {"COMMA", Key::Comma}, {",", Key::Comma},
      {"EQUAL", Key::Equal}, {"=", Key::Equal},
      {"MINUS", Key::Minus}, {"-", Key::Minus},
      {"PERIOD", Key::Period}, {".", Key::Period},
      {"QUOTE", Key::Quote}, {"'", Key::Quote},
      {"SEMICOLON", Key::Semicolon}, {";", Key::Semicolon},
      {"SLASH", Key::Slash}, {"/", Key::Slash},
      {"BACKSPACE", Key::Backspace}, {"CAPSLOCK", Key::CapsLock}, {"ENTER", Key::Enter},
      {"SPACE", Key::Space}, {"TAB", Key::Tab}, {"DELETE", Key::Delete}, {"END", Key::End},
      {"HOME", Key::Home}, {"INSERT", Key::Insert}, {"PAGEDOWN", Key::PageDown},
      {"PAGEUP", Key::PageUp}, {"PRINTSCREEN", Key::PrintScreen}, {"SCROLLLOCK", Key::ScrollLock},
      {"ESCAPE", Key::Escape}, {"ESC", Key::Escape}, {"PAUSE", Key::Pause}, {"PAUSEBREAK", Key::Pause},
      {"ARROWDOWN", Key::ArrowDown}, {"DOWN", Key::ArrowDown},
      {"ARROWLEFT", Key::ArrowLeft}, {"LEFT", Key::ArrowLeft},
      {"ARROWRIGHT", Key::ArrowRight}, {"RIGHT", Key::ArrowRight},
      {"ARROWUP", Key::ArrowUp}, {"UP", Key::ArrowUp},
      {"NUMLOCK", Key::NumLock},
      {"NUMPADADD", Key::NumpadAdd}, {"NUMADD", Key::NumpadAdd},
      {"NUMPADPLUS", Key::NumpadAdd}, {"NUMPLUS", Key::NumpadAdd},
      {"NUMPADDECIMAL", Key::NumpadDecimal}, {"NUMDECIMAL", Key::NumpadDecimal},
      {"NUMPADDIVIDE", Key::NumpadDivide}, {"NUMDIVIDE", Key::NumpadDivide},
      {"NUMPADENTER", Key::NumpadEnter}, {"NUMENTER", Key::NumpadEnter},
      {"NUMPADEQUAL", Key::NumpadEqual}, {"NUMEQUAL", Key::NumpadEqual},
      {"NUMPADMULTIPLY", Key::NumpadMultiply}, {"NUMMULTIPLY", Key::NumpadMultiply},
      {"NUMPADSUBTRACT", Key::NumpadSubtract}, {"NUMSUBTRACT", Key::NumpadSubtract},
      {"AUDIOVOLUMEDOWN", Key::AudioVolumeDown}, {"VOLUMEDOWN", Key::AudioVolumeDown},
      {"AUDIOVOLUMEUP", Key::AudioVolumeUp}, {"VOLUMEUP", Key::AudioVolumeUp},
      {"AUDIOVOLUMEMUTE", Key::AudioVolumeMute}, {"VOLUMEMUTE", Key::AudioVolumeMute},
      {"MEDIAPLAY", Key::MediaPlay}, {"MEDIAPAUSE", Key::MediaPause},
      {"MEDIAPLAYPAUSE", Key::MediaPlayPause}, {"MEDIASTOP", Key::MediaStop},
      {"MEDIATRACKNEXT", Key::MediaTrackNext}, {"MEDIATRACKPREVIOUS", Key::MediaTrackPrevious},
  };
  for (const auto& [name, key] : named) t[name] = key;
  return t;
}

}  // namespace

// Only the bytes a to z change, so the bytes of multi-byte UTF-8 characters pass through untouched
// and a non-ASCII name simply finds no entry.
std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::optional<platform::Key> key_from_name(std::string_view name) {
  // A function-local static: the table is built once, on the first lookup, and every later call
  // reuses it.
  static const auto table = build_table();
  auto it = table.find(ascii_upper(name));
  // Unknown names give nullopt; names are not trimmed here, so " b" with a leading space finds
  // nothing.
  if (it == table.end()) return std::nullopt;
  return it->second;
}

}  // namespace app
