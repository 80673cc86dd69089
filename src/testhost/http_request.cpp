/*
 * Reads HTTP/1.x request heads for the test host's web server. parse_head splits the request line
 * on its two spaces and folds header names to lower case with lower, so header() lookups and
 * has_token checks are case-insensitive. query_value pulls one raw query value from the target.
 * reason_phrase gives the text for each status the server sends.
 */
#include "testhost/http_request.hpp"

#include <cctype>

namespace testhost {
namespace {

// Strips only spaces and tabs. That is enough for header values and list items once the CRLFs are
// split off.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool has_token(std::string_view list, std::string_view token) {
  std::size_t start = 0;
  const std::string l = lower(list);
  // Using <= also checks the empty item after a trailing comma. With "keep-alive, Upgrade" and
  // token "upgrade", the second item trims to "upgrade" and matches.
  while (start <= l.size()) {
    std::size_t comma = l.find(',', start);
    if (comma == std::string::npos) comma = l.size();
    if (trim(std::string_view(l).substr(start, comma - start)) == token) return true;
    start = comma + 1;
  }
  return false;
}

std::optional<Request> parse_head(std::string_view head) {
  Request r;
  std::size_t eol = head.find("\r\n");
  const std::string_view line = head.substr(0, eol);
  const std::size_t s1 = line.find(' ');
  const std::size_t s2 = s1 == std::string_view::npos ? s1 : line.find(' ', s1 + 1);
  // The request line must hold exactly two spaces. "GET /x HTTP/1.1" passes; "GET /x y HTTP/1.1"
  // fails.
  if (s2 == std::string_view::npos || line.find(' ', s2 + 1) != std::string_view::npos) return std::nullopt;
  r.method = line.substr(0, s1);
  r.target = line.substr(s1 + 1, s2 - s1 - 1);
  r.version = line.substr(s2 + 1);
  if (r.version != "HTTP/1.1" && r.version != "HTTP/1.0") return std::nullopt;
  // Stops once fewer than two bytes follow the last CRLF, so a head ending in its final field's
  // CRLF reads no empty field.
  while (eol != std::string_view::npos && eol + 2 < head.size()) {
    const std::size_t start = eol + 2;
    eol = head.find("\r\n", start);
    const std::string_view field = head.substr(start, eol == std::string_view::npos ? eol : eol - start);
    const std::size_t colon = field.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    std::string name = lower(field.substr(0, colon));
    const std::string_view value = trim(field.substr(colon + 1));
    auto [it, fresh] = r.headers.emplace(name, std::string(value));
    // A repeated name appends to the first value. "A: 1" then "a: 2" give "1, 2".
    if (!fresh) it->second += ", " + std::string(value);
  }
  return r;
}

std::string query_value(std::string_view target, std::string_view key) {
  const std::size_t q = target.find('?');
  if (q == std::string_view::npos) return {};
  std::string_view query = target.substr(q + 1);
  // A fragment is cut off first, so "?x=1#y" yields "1". Values are returned without
  // percent-decoding.
  query = query.substr(0, query.find('#'));
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const std::size_t eq = pair.find('=');
    // A key written without "=" counts as present with an empty value, the same as an absent one.
    if (pair.substr(0, eq) == key) return std::string(eq == std::string_view::npos ? "" : pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return {};
}

const char* reason_phrase(int status) {
  switch (status) {
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 405: return "Method Not Allowed";
    case 431: return "Request Header Fields Too Large";
    // A status missing from the list falls back to the 500 phrase.
    default: return "Internal Server Error";
  }
}

}  // namespace testhost
