/*
 * Parses semantic version strings and orders them by precedence. parse removes one leading v,
 * checks and drops build metadata after the first '+', then takes pre-release identifiers after
 * the first '-', and requires exactly three numeric core parts. compare orders the core
 * numerically, then the pre-release identifiers pairwise.
 */
#include "updates/semver.hpp"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace updates {

namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool valid_identifier(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// A numeric part: digits, no leading zero, fits 64 bits.
std::optional<std::uint64_t> number(std::string_view s) {
  // This rejects "01" but keeps "0"; from_chars below rejects values above 64 bits.
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    auto pos = s.find(sep, start);
    // Empty parts are kept, so "1..2" gives three parts and the empty one fails validation.
    parts.push_back(s.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
    if (pos == std::string_view::npos) return parts;
    start = pos + 1;
  }
}

std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  bool an = all_digits(a), bn = all_digits(b);
  if (an && bn) {
    // Without leading zeros the longer digit string is larger, so "10" > "9".
    if (a.size() != b.size()) return a.size() <=> b.size();  // no leading zeros
    return a.compare(b) <=> 0;
  }
  // Numeric identifiers rank below alphanumeric ones.
  if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::optional<SemVer> SemVer::parse(std::string_view s) {
  if (!s.empty() && s[0] == 'v') s.remove_prefix(1);
  SemVer v;
  v.text = std::string(s);
  // The build part is cut first, so a '-' inside it, as in 1.0.0+build-5, is not a pre-release.
  auto plus = s.find('+');
  if (plus != std::string_view::npos) {
    for (auto id : split(s.substr(plus + 1), '.'))
      if (!valid_identifier(id)) return std::nullopt;
    s = s.substr(0, plus);
  }
  auto dash = s.find('-');
  if (dash != std::string_view::npos) {
    for (auto id : split(s.substr(dash + 1), '.')) {
      // Numeric identifiers go through number, so "01" is refused here too.
      if (!valid_identifier(id) || (all_digits(id) && !number(id))) return std::nullopt;
      v.pre.emplace_back(id);
    }
    s = s.substr(0, dash);
  }
  auto core = split(s, '.');
  if (core.size() != 3) return std::nullopt;
  auto ma = number(core[0]), mi = number(core[1]), pa = number(core[2]);
  if (!ma || !mi || !pa) return std::nullopt;
  v.major = *ma;
  v.minor = *mi;
  v.patch = *pa;
  return v;
}

std::strong_ordering compare(const SemVer& a, const SemVer& b) {
  if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0)
    return c;
  if (a.pre.empty() || b.pre.empty()) {
    if (a.pre.empty() && b.pre.empty()) return std::strong_ordering::equal;
    // A release outranks its pre-releases: 1.0.0 > 1.0.0-rc.1.
    return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  for (std::size_t i = 0; i < std::min(a.pre.size(), b.pre.size()); ++i)
    if (auto c = compare_identifier(a.pre[i], b.pre[i]); c != 0) return c;
  // With equal leading identifiers the longer list wins: 1.0.0-alpha < 1.0.0-alpha.1.
  return a.pre.size() <=> b.pre.size();
}

}  // namespace updates
