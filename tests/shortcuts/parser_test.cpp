/*
 * Tests parse_shortcut, which turns hotkey text into a KeyCombo or returns one of three exact
 * error texts, and same_shortcut, which compares two texts. The pieces between '+' signs are
 * matched without regard to case. Modifier aliases are folded together, and when there is more
 * than one piece, each is trimmed, including Unicode white space. Modifiers must come first and
 * exactly one key must end the text. The helpers below build the expected error texts, so each
 * case only names the piece or text involved.
 */
#include <gtest/gtest.h>

#include "app/shortcuts/shortcut_parser.hpp"

namespace {

using platform::Key;
using platform::KeyCombo;
namespace mods = platform::mods;

// Control and Shift together, the modifiers of the default popup shortcut.
constexpr std::uint8_t CS = mods::Control | mods::Shift;

// The tail shared by every unrecognised-piece error.
const std::string kReport =
    "\" as a valid key for hotkey, if you feel like it should be, please report this to https://quorvel.app/issues";

// The error for a piece that is neither a known modifier nor a known key; it quotes the piece
// exactly as it was read.
std::string unsupported(const std::string& piece) { return "Couldn't recognize \"" + piece + kReport; }
// The error for an empty piece; it quotes the whole text.
std::string empty_token(const std::string& text) { return "Found empty token while parsing hotkey: " + text; }
// The error for a badly ordered text or one with more than one key; it quotes the whole text.
std::string invalid(const std::string& text) {
  return "Invalid hotkey format: \"" + text +
         "\", an hotkey should have the modifiers first and only one main key, for example: \"Shift + Alt + K\"";
}

// Command, Cmd, Super, CmdOrCtrl and CommandOrControl all map to Super, and Option maps to Alt. A
// repeated modifier sets its bit only once. A bare letter or digit stands for its Key or Digit
// name, and punctuation, numpad, arrow and media names each map to their key.
TEST(ShortcutGrammar, Accepts) {
  struct Case {
    const char* text;
    KeyCombo combo;
  };
  const Case cases[] = {
      {"Control+Shift+KeyB", {CS, Key::B}},
      {"ctrl+shift+b", {CS, Key::B}},
      {" control + SHIFT + keyb ", {CS, Key::B}},
      {"Command+Shift+KeyV", {mods::Super | mods::Shift, Key::V}},
      {"Option+Cmd+Digit1", {mods::Alt | mods::Super, Key::Digit1}},
      {"Super+CmdOrCtrl+CommandOrControl+x", {mods::Super, Key::X}},  // repeated modifiers
      {"CMDORCONTROL+COMMANDORCTRL+Alt+7", {mods::Super | mods::Alt, Key::Digit7}},
      {"F5", {0, Key::F5}},
      {"f24", {0, Key::F24}},
      {"Alt+`", {mods::Alt, Key::Backquote}},
      {"Ctrl+\\", {mods::Control, Key::Backslash}},
      {"Ctrl+[", {mods::Control, Key::BracketLeft}},
      {"Ctrl+]", {mods::Control, Key::BracketRight}},
      {"Ctrl+,", {mods::Control, Key::Comma}},
      {"Ctrl+=", {mods::Control, Key::Equal}},
      {"Ctrl+-", {mods::Control, Key::Minus}},
      {"Ctrl+.", {mods::Control, Key::Period}},
      {"Ctrl+'", {mods::Control, Key::Quote}},
      {"Ctrl+;", {mods::Control, Key::Semicolon}},
      {"Ctrl+/", {mods::Control, Key::Slash}},
      {"Shift+Esc", {mods::Shift, Key::Escape}},
      {"Shift+PauseBreak", {mods::Shift, Key::Pause}},
      {"Ctrl+Up", {mods::Control, Key::ArrowUp}},
      {"Ctrl+ArrowLeft", {mods::Control, Key::ArrowLeft}},
      {"Ctrl+Num0", {mods::Control, Key::Numpad0}},
      {"Ctrl+NumPlus", {mods::Control, Key::NumpadAdd}},
      {"Ctrl+NumpadSubtract", {mods::Control, Key::NumpadSubtract}},
      {"Ctrl+NumEnter", {mods::Control, Key::NumpadEnter}},
      {"VolumeMute", {0, Key::AudioVolumeMute}},
      {"MediaTrackPrevious", {0, Key::MediaTrackPrevious}},
      {"Shift+PrintScreen", {mods::Shift, Key::PrintScreen}},
      {"\u00a0Alt\u3000+\tKeyQ ", {mods::Alt, Key::Q}},  // Unicode white space trimmed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = app::parse_shortcut(c.text);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, c.combo);
  }
}

// Pieces are read left to right, so whichever fault is met first decides the error. "Shift++KeyA"
// reports the empty piece, while "KeyA+KeyB+" reports the second key before reaching the empty
// end. A text of one piece is not trimmed and must be a key, so " F5" and "Shift" are both
// unrecognised. Function keys stop at F24.
TEST(ShortcutGrammar, RefusesWithTheExactTexts) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"Shift+", empty_token("Shift+")},
      {"+", empty_token("+")},
      {"KeyA+KeyB+", invalid("KeyA+KeyB+")},  // pieces are taken in order: the second key first
      {"Shift++KeyA", empty_token("Shift++KeyA")},
      {"KeyA+KeyB", invalid("KeyA+KeyB")},
      {"Control+Shift", invalid("Control+Shift")},
      {"KeyA+Shift", invalid("KeyA+Shift")},
      {"Control+Meta+KeyA", unsupported("Meta")},
      {"Control+ Hyper +KeyA", unsupported("Hyper")},
      {" F5", unsupported(" F5")},  // a single piece is not trimmed
      {"", unsupported("")},
      {"Shift", unsupported("Shift")},  // a single piece must be a key
      {"Ctrl+F25", unsupported("F25")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = app::parse_shortcut(c.text);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
  }
}

// Two texts are the same only when both parse and give equal combinations. Two identical texts
// that do not parse still compare as different.
TEST(ShortcutGrammar, SameShortcut) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"ctrl+shift+b", "Control+Shift+KeyB", true},
      {"Control+Shift+KeyB", "control + shift + keyb", true},
      {"Shift+Control+B", "Control+Shift+KeyB", true},
      {"Command+Shift+KeyV", "Super+Shift+V", true},
      {"Control+Shift+KeyB", "Control+KeyB", false},
      {"Control+Shift+KeyB", "Control+Shift+KeyC", false},
      {"Control+Meta+KeyB", "Control+Meta+KeyB", false},  // neither parses
      {"Control+Shift+KeyB", "Control+Shift+", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(app::same_shortcut(c.a, c.b), c.same);
  }
}

}  // namespace
