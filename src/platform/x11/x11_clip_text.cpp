/*
 * Converts clipboard text between Latin-1 and UTF-8, and extracts local file paths from a
 * text/uri-list. parse_uri_list trims each line and skips comments. file_uri_path accepts only
 * file URIs with an empty or localhost host, and percent_decode turns escapes back into bytes.
 */
#include "platform/x11/x11_clip_text.hpp"

#include <optional>

#include "util/unicode.hpp"

namespace platform::x11 {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // A truncated escape fails: "%4" at the end of the input gives nullopt.
    if (i + 2 >= s.size()) return std::nullopt;
    const int hi = hex_value(s[i + 1]);
    const int lo = hex_value(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    const char c = static_cast<char>(hi * 16 + lo);
    // "%00" is rejected, so a decoded path never contains a NUL.
    if (c == '\0') return std::nullopt;
    out += c;
    i += 2;
  }
  return out;
}

bool starts_with_ci(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    // Only s is lowercased, so prefix must already be in lowercase.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

std::optional<std::string> file_uri_path(std::string_view uri) {
  constexpr std::string_view kScheme = "file://";
  if (!starts_with_ci(uri, kScheme)) return std::nullopt;
  uri.remove_prefix(kScheme.size());
  const auto slash = uri.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view host = uri.substr(0, slash);
  constexpr std::string_view kLocalhost = "localhost";
  if (!host.empty() && !(host.size() == kLocalhost.size() && starts_with_ci(host, kLocalhost))) {
    return std::nullopt;
  }
  return percent_decode(uri.substr(slash));
}

}  // namespace

std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) util::unicode::append_utf8(out, static_cast<unsigned char>(c));
  return out;
}

std::string utf8_to_latin1(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const char32_t cp = util::unicode::next_code_point(utf8, i);
    // Code points from U+0100 upward become '?': "é" maps to 0xE9 and "€" to '?'.
    out += cp < 0x100 ? static_cast<char>(cp) : '?';
  }
  return out;
}

std::vector<std::string> parse_uri_list(std::string_view list) {
  std::vector<std::string> paths;
  while (!list.empty()) {
    const auto nl = list.find('\n');
    std::string_view line = list.substr(0, nl);
    list = nl == std::string_view::npos ? std::string_view{} : list.substr(nl + 1);
    // Lines end in CRLF, and a trailing NUL or space is trimmed as well.
    while (!line.empty() && (line.back() == '\r' || line.back() == '\0' || line.back() == ' ')) {
      line.remove_suffix(1);
    }
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    if (line.empty() || line.front() == '#') continue;
    if (auto path = file_uri_path(line)) paths.push_back(std::move(*path));
  }
  return paths;
}

}  // namespace platform::x11
