#include "updates/release.hpp"

namespace updates {

util::Result<Release> parse_release(std::string_view body) {
  auto doc = nlohmann::ordered_json::parse(body, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return util::err(kInvalidRelease);
  auto version = doc.find("version");
  auto platforms = doc.find("platforms");
  if (version == doc.end() || !version->is_string() || platforms == doc.end() ||
      !platforms->is_object())
    return util::err(kInvalidRelease);
  auto parsed = SemVer::parse(version->get<std::string>());
  if (!parsed) return util::err(kInvalidRelease);

  Release release{*parsed, std::nullopt, *platforms};
  if (auto notes = doc.find("notes"); notes != doc.end() && !notes->is_null()) {
    if (!notes->is_string()) return util::err(kInvalidRelease);
    release.notes = notes->get<std::string>();
  }
  return release;
}

util::Result<std::optional<ReleaseOffer>> offer_for(const Release& release, const SemVer& current,
                                                    const std::string& platform) {
  if (!is_newer(release.version, current)) return std::optional<ReleaseOffer>();
  auto entry = release.platforms.find(platform);
  if (entry == release.platforms.end() || !entry->is_object())
    return util::err("the platform `" + platform +
                     "` was not found in the response `platforms` object");
  auto url = entry->find("url");
  if (url == entry->end() || !url->is_string())
    return util::err("the `url` field was not set on the updater response");
  auto signature = entry->find("signature");
  if (signature == entry->end() || !signature->is_string())
    return util::err("the `signature` field was not set on the updater response");
  return std::optional<ReleaseOffer>(
      ReleaseOffer{release.version.text, release.notes, url->get<std::string>(),
                   signature->get<std::string>()});
}

}  // namespace updates
