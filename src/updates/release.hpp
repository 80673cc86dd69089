#pragma once
// The release description served by the update endpoint:
// {"version", "notes", "pub_date", "platforms": {"<os>-<arch>": {"url", "signature"}}}.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "updates/semver.hpp"
#include "util/result.hpp"

namespace updates {

inline constexpr const char* kInvalidRelease = "Could not fetch a valid release JSON from the remote";

struct Release {
  SemVer version;
  std::optional<std::string> notes;
  nlohmann::ordered_json platforms;  // an object
};

struct ReleaseOffer {
  std::string version;
  std::optional<std::string> notes;
  std::string url;
  std::string signature;
};

util::Result<Release> parse_release(std::string_view body);

// The entry for `platform` when `release` is newer than `current`; nothing when it is not.
util::Result<std::optional<ReleaseOffer>> offer_for(const Release& release, const SemVer& current,
                                                    const std::string& platform);

}  // namespace updates
