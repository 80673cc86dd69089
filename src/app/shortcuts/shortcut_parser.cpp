/*
 * Parses shortcut text such as "Shift + Alt + K" into a KeyCombo. The text is split at every '+'
 * and each piece is trimmed of ASCII or Unicode white space. Every piece but the last must be a
 * modifier and the last must be a key. Modifiers are OR-ed into one mask.
 */
#include "app/shortcuts/shortcut_parser.hpp"

#include <string>
#include <vector>

#include "app/shortcuts/key_names.hpp"

namespace app {

namespace {

constexpr const char* kReportAddress = "https://quorvel.app/issues";

// Length of the white-space character at the front of s (ASCII or Unicode White_Space in
// UTF-8), 0 when there is none.
std::size_t space_at_front(std::string_view s) {
  if (s.empty()) return 0;
  unsigned char c = static_cast<unsigned char>(s[0]);
  // The ASCII space plus the control characters tab through carriage return.
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
  static const std::string_view wide[] = {
      "\u0085", "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
      "\u2007", "\u2008", "\u2009", "\u200a", "\u2028", "\u2029", "\u202f", "\u205f", "\u3000"};
  // These are the UTF-8 forms, two or three bytes long; substr clamps at the end, so a shorter s
  // compares unequal.
  for (auto w : wide)
    if (s.substr(0, w.size()) == w) return w.size();
  return 0;
}

std::size_t space_at_back(std::string_view s) {
  for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n) {
    if (space_at_front(s.substr(s.size() - n)) == n) return n;
  }
  return 0;
}

std::optional<std::uint8_t> modifier_from_name(std::string_view piece) {
  std::string u = ascii_upper(piece);
  if (u == "ALT" || u == "OPTION") return platform::mods::Alt;
  if (u == "CTRL" || u == "CONTROL") return platform::mods::Control;
  if (u == "SHIFT") return platform::mods::Shift;
  if (u == "SUPER" || u == "CMD" || u == "COMMAND" || u == "CMDORCTRL" || u == "CMDORCONTROL" ||
      u == "COMMANDORCTRL" || u == "COMMANDORCONTROL")
    return platform::mods::Super;
  return std::nullopt;
}

util::Error unsupported_key(std::string_view piece) {
  return util::err("Couldn't recognize \"" + std::string(piece) +
                   "\" as a valid key for hotkey, if you feel like it should be, please report this to " +
                   kReportAddress);
}
util::Error empty_token(std::string_view text) {
  return util::err("Found empty token while parsing hotkey: " + std::string(text));
}
util::Error invalid_format(std::string_view text) {
  return util::err("Invalid hotkey format: \"" + std::string(text) +
                   "\", an hotkey should have the modifiers first and only one main key, for example: "
                   "\"Shift + Alt + K\"");
}

// Every '+' splits and empty pieces are kept: "ctrl++b" gives three pieces with an empty middle
// one, and "" gives one empty piece.
std::vector<std::string_view> split_plus(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '+') {
      pieces.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return pieces;
}

}  // namespace

std::string_view trim_white_space(std::string_view s) {
  while (std::size_t n = space_at_front(s)) s.remove_prefix(n);
  while (std::size_t n = space_at_back(s)) s.remove_suffix(n);
  return s;
}

util::Result<platform::KeyCombo> parse_shortcut(std::string_view text) {
  auto pieces = split_plus(text);
  // A single piece is looked up untrimmed and as a key only, so "Ctrl" alone is an unsupported-key
  // error.
  if (pieces.size() == 1) {
    auto key = key_from_name(pieces[0]);
    if (!key) return unsupported_key(pieces[0]);
    return platform::KeyCombo{0, *key};
  }
  platform::KeyCombo combo;
  bool have_key = false;
  for (auto raw : pieces) {
    auto piece = trim_white_space(raw);
    // A piece of only white space, as after a trailing '+', stops parsing with the empty-token
    // error.
    if (piece.empty()) return empty_token(text);
    // Any piece after the key makes the format invalid, e.g. "K+Shift".
    if (have_key) return invalid_format(text);
    // Modifier names are tried before key names; a repeated modifier only sets the same bit again.
    if (auto m = modifier_from_name(piece)) {
      combo.modifiers |= *m;
    } else if (auto key = key_from_name(piece)) {
      combo.key = *key;
      have_key = true;
    } else {
      return unsupported_key(piece);
    }
  }
  // Modifiers alone, e.g. "Ctrl+Shift", have no key and are refused.
  if (!have_key) return invalid_format(text);
  return combo;
}

bool same_shortcut(std::string_view a, std::string_view b) {
  auto ca = parse_shortcut(a);
  auto cb = parse_shortcut(b);
  return ca.ok() && cb.ok() && *ca == *cb;
}

}  // namespace app
