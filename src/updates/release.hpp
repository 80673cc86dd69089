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

// The release a signature's trusted comment names: "quorvel <version>", then anything
// (the release script adds the platform); nothing when it names none.
std::optional<SemVer> signed_version(std::string_view trusted_comment);

// An archive may be installed only when its signed version is the one offered and newer than
// the running one: the release description is not signed, the trusted comment is.
util::Result<void> check_signed_version(std::string_view trusted_comment, const std::string& offered,
                                        const SemVer& current);

}  // namespace updates
