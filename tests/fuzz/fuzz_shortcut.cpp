// The shortcut grammar: whatever the text, parsing never crashes; a text that parses gives the
// same combination in upper case and after trimming, and the combination written back as
// "Modifier+...+KeyName" parses to itself.
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/shortcuts/key_names.hpp"
#include "app/shortcuts/shortcut_parser.hpp"

namespace {

// Every key's code name, in the order of platform::Key.
const char* const kKeyNames[] = {
    "KeyA", "KeyB", "KeyC", "KeyD", "KeyE", "KeyF", "KeyG", "KeyH", "KeyI", "KeyJ", "KeyK", "KeyL", "KeyM",
    "KeyN", "KeyO", "KeyP", "KeyQ", "KeyR", "KeyS", "KeyT", "KeyU", "KeyV", "KeyW", "KeyX", "KeyY", "KeyZ",
    "Digit0", "Digit1", "Digit2", "Digit3", "Digit4", "Digit5", "Digit6", "Digit7", "Digit8", "Digit9",
    "Backquote", "Backslash", "BracketLeft", "BracketRight", "Comma", "Equal", "Minus", "Period", "Quote",
    "Semicolon", "Slash",
    "Backspace", "CapsLock", "Enter", "Space", "Tab", "Delete", "End", "Home", "Insert", "PageDown", "PageUp",
    "PrintScreen", "ScrollLock", "Escape", "Pause",
    "ArrowDown", "ArrowLeft", "ArrowRight", "ArrowUp",
    "NumLock", "Numpad0", "Numpad1", "Numpad2", "Numpad3", "Numpad4", "Numpad5", "Numpad6", "Numpad7", "Numpad8",
    "Numpad9", "NumpadAdd", "NumpadDecimal", "NumpadDivide", "NumpadEnter", "NumpadEqual", "NumpadMultiply",
    "NumpadSubtract",
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12", "F13", "F14", "F15", "F16", "F17",
    "F18", "F19", "F20", "F21", "F22", "F23", "F24",
    "AudioVolumeDown", "AudioVolumeUp", "AudioVolumeMute", "MediaPlay", "MediaPause", "MediaPlayPause",
    "MediaStop", "MediaTrackNext", "MediaTrackPrevious"};

// Spells a combination in one fixed modifier order (Alt, Control, Shift, Super) whatever order the
// input used, then looks up the key's name by its enum value. For example, Control and Shift with
// key value 0 give "Control+Shift+KeyA".
std::string written(const platform::KeyCombo& c) {
  std::string s;
  if (c.modifiers & platform::mods::Alt) s += "Alt+";
  if (c.modifiers & platform::mods::Control) s += "Control+";
  if (c.modifiers & platform::mods::Shift) s += "Shift+";
  if (c.modifiers & platform::mods::Super) s += "Super+";
  const auto index = static_cast<std::size_t>(c.key);
  // A key whose value lies past the table has no spelling here, so the run stops rather than
  // reading out of bounds.
  if (index >= std::size(kKeyNames)) std::abort();
  return s + kKeyNames[index];
}

}  // namespace

// Runs once before any input, so every later call to written() can rely on entry i being the name
// that parses back to key value i.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The name table above must be the grammar's own.
  for (std::size_t i = 0; i < std::size(kKeyNames); ++i)
    if (app::key_from_name(kKeyNames[i]) != static_cast<platform::Key>(i)) std::abort();
  return 0;
}

// Checks properties of the parser on any text, so the fuzzer can report the input that breaks one.
extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string_view trimmed = app::trim_white_space(text);
  // Trimming must be idempotent: trimming an already trimmed text changes nothing.
  if (app::trim_white_space(trimmed) != trimmed) std::abort();
  auto combo = app::parse_shortcut(text);
  if (!combo.ok()) {
    // A rejected text must come with a non-empty message.
    if (combo.error().empty()) std::abort();
    return 0;
  }
  // Upper-casing the ASCII letters must not change the result, so key and modifier names match
  // without regard to case.
  auto upper = app::parse_shortcut(app::ascii_upper(text));
  auto again = app::parse_shortcut(trimmed);
  // The canonical spelling must parse back to the same combination, whatever spelling or order the
  // fuzzed text used.
  auto back = app::parse_shortcut(written(*combo));
  if (!upper.ok() || *upper != *combo || !again.ok() || *again != *combo || !back.ok() || *back != *combo)
    std::abort();
  // same_shortcut must treat the raw text and its canonical spelling as the same shortcut.
  if (!app::same_shortcut(text, written(*combo))) std::abort();
  return 0;
}
