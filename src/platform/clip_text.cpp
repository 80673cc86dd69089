/*
 * Converts between Latin-1 and UTF-8 for the STRING target and pulls local file paths out of
 * text/uri-list content. parse_uri_list splits the text on LF, trims each line and skips blank
 * lines and comments. Each remaining line goes to file_uri_path, which accepts only file URIs with
 * an empty or localhost host.
 */
#include "platform/clip_text.hpp"

#include <optional>

#include "util/percent.hpp"
#include "util/unicode.hpp"

namespace platform {
namespace {

// Only `s` is lowered, so `prefix` must already be lowercase.
bool starts_with_ci(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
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
  // The decoded path keeps its leading slash.
  return util::percent_decode(uri.substr(slash));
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
    // Code points from 0x100 upward become '?'.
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
    // Strips CR from CRLF lines as well as trailing NULs and spaces.
    while (!line.empty() && (line.back() == '\r' || line.back() == '\0' || line.back() == ' ')) {
      line.remove_suffix(1);
    }
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    if (line.empty() || line.front() == '#') continue;
    if (auto path = file_uri_path(line)) paths.push_back(std::move(*path));
  }
  return paths;
}

}  // namespace platform
