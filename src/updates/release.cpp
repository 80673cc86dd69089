/*
 * Reads the endpoint's JSON into a Release and picks this platform's url and signature from it
 * when the release is newer. It also checks the version a signature's trusted comment names. The
 * first two serve the update check, and check_signed_version runs before a download.
 */
#include "updates/release.hpp"

#include "util/bounded_json.hpp"

namespace updates {

util::Result<Release> parse_release(std::string_view body) {
  // Bounded before anything below copies a value out of it.
  auto parsed = util::parse_bounded_json(body);
  if (!parsed.ok() || !parsed.value.is_object()) return util::err(kInvalidRelease);
  const auto& doc = parsed.value;
  auto version = doc.find("version");
  auto platforms = doc.find("platforms");
  if (version == doc.end() || !version->is_string() || platforms == doc.end() ||
      !platforms->is_object())
    return util::err(kInvalidRelease);
  auto semver = SemVer::parse(version->get<std::string>());
  if (!semver) return util::err(kInvalidRelease);

  Release release{*semver, std::nullopt, *platforms};
  // A null or missing notes field leaves notes empty; any other non-string fails the whole
  // release.
  if (auto notes = doc.find("notes"); notes != doc.end() && !notes->is_null()) {
    if (!notes->is_string()) return util::err(kInvalidRelease);
    release.notes = notes->get<std::string>();
  }
  return release;
}

util::Result<std::optional<ReleaseOffer>> offer_for(const Release& release, const SemVer& current,
                                                    const std::string& platform) {
  // This is checked before the platform lookup, so a release that is not newer needs no entry for
  // this platform.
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

std::optional<SemVer> signed_version(std::string_view trusted_comment) {
  constexpr std::string_view kProduct = "quorvel ";
  if (!trusted_comment.starts_with(kProduct)) return std::nullopt;
  auto rest = trusted_comment.substr(kProduct.size());
  // The version runs to the first space or tab, or to the end: after the prefix, "1.2.0
  // linux-x86_64" gives 1.2.0.
  return SemVer::parse(rest.substr(0, rest.find_first_of(" \t")));
}

util::Result<void> check_signed_version(std::string_view trusted_comment, const std::string& offered,
                                        const SemVer& current) {
  auto version = signed_version(trusted_comment);
  if (!version) return util::err("the signature's trusted comment names no release version");
  auto wanted = SemVer::parse(offered);
  // Versions are compared by text, which keeps build metadata but not a leading v: an offered
  // "v1.2.0" matches a signed 1.2.0, while "1.2.0+b1" does not.
  if (!wanted || version->text != wanted->text)
    return util::err("the signature is for version " + version->text + ", not the offered " + offered);
  // The signed version is checked against the running version again because the offer's own check
  // used the unsigned description.
  if (!is_newer(*version, current))
    return util::err("the signature is for version " + version->text +
                     ", which is not newer than the running " + current.text);
  return {};
}

}  // namespace updates
