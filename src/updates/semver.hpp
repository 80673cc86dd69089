#pragma once
// Semantic versions (2.0.0): MAJOR.MINOR.PATCH, optional -pre-release, optional +build.
// One leading "v" is accepted and dropped.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace updates {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;  // pre-release identifiers; empty for a release
  std::string text;              // the version without the leading "v"

  static std::optional<SemVer> parse(std::string_view s);
};

// Precedence order; build metadata does not count.
std::strong_ordering compare(const SemVer& a, const SemVer& b);
inline bool is_newer(const SemVer& candidate, const SemVer& current) {
  return compare(candidate, current) == std::strong_ordering::greater;
}

}  // namespace updates
