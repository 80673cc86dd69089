/*
 * Tests version parsing and release descriptions. SemVer::parse accepts only strict three-part
 * versions with an optional leading "v", prerelease and build parts, and is_newer orders them by
 * precedence. parse_release turns an endpoint body into a release or a single fixed error.
 * offer_for returns this platform's entry only for a newer release, and check_signed_version
 * compares the version in a signature's trusted comment with the offered and running ones.
 */
#include <gtest/gtest.h>

#include "updates/release.hpp"
#include "updates/semver.hpp"

namespace updates {
namespace {

// Fails the test on an invalid string but still returns a default SemVer, so the calling
// expression can finish.
SemVer v(const char* s) {
  auto parsed = SemVer::parse(s);
  EXPECT_TRUE(parsed) << s;
  return parsed.value_or(SemVer{});
}

TEST(SemVer, ParsesOnlyWellFormedVersions) {
  const char* valid[] = {"2.2.0", "v2.3.0", "10.20.30", "1.0.0-alpha.1", "1.0.0-0.3.7",
                         "1.0.0+build.5", "1.0.0-rc.1+exp.sha.5114f85"};
  for (const char* s : valid) EXPECT_TRUE(SemVer::parse(s)) << s;
  // Rejected for missing or extra parts, leading zeros, a doubled v, empty or leading-zero
  // prerelease identifiers, an underscore, a major number too large to hold, and a leading space.
  const char* invalid[] = {"", "2.3", "2.3.0.1", "02.3.0", "2.03.0", "v", "vv2.3.0", "2.3.x",
                           "1.0.0-", "1.0.0-01", "1.0.0-a..b", "1.0.0+", "1.0.0-a_b",
                           "99999999999999999999.0.0", " 2.3.0"};
  for (const char* s : invalid) EXPECT_FALSE(SemVer::parse(s)) << '"' << s << '"';
  // The stored text drops the leading v.
  EXPECT_EQ(v("v2.3.0").text, "2.3.0");
}

TEST(SemVer, OrdersByPrecedence) {
  // Each is lower than the next.
  const char* chain[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                         "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.1",
                         "1.2.0", "1.10.0", "2.0.0"};
  // Each neighbouring pair is checked both ways, so numeric identifiers compare as numbers (beta.2
  // below beta.11), a prerelease ranks below its release, and a shorter identifier list ranks
  // below a longer one with the same start.
  for (std::size_t i = 0; i + 1 < std::size(chain); ++i) {
    SCOPED_TRACE(chain[i]);
    EXPECT_TRUE(is_newer(v(chain[i + 1]), v(chain[i])));
    EXPECT_FALSE(is_newer(v(chain[i]), v(chain[i + 1])));
  }
  EXPECT_TRUE(is_newer(v("2.3.0-beta.1"), v("2.2.0")));
  // A prerelease of the running version is older than it, and equal versions are not newer.
  EXPECT_FALSE(is_newer(v("2.2.0-rc.1"), v("2.2.0")));
  EXPECT_FALSE(is_newer(v("2.2.0+5"), v("2.2.0")));  // build metadata does not count
  EXPECT_FALSE(is_newer(v("2.2.0"), v("2.2.0")));
}

// A minimal valid platforms object that the descriptions below append.
constexpr const char* kPlatformEntry =
    R"("platforms":{"linux-x86_64":{"url":"https://h/a.tgz","signature":"c2ln"}})";

TEST(Release, InvalidDescriptionsGiveTheReleaseJsonError) {
  // The failures cover an empty body, non-JSON, a non-object, missing platforms, a two-part or
  // numeric version, a platforms array, non-string notes and deep nesting in two places. Each
  // gives the same message.
  const std::string bodies[] = {
      "", "not json", "[]", R"({"version":"2.3.0"})",
      std::string(R"({"version":"2.3",)") + kPlatformEntry + "}",
      std::string(R"({"version":3,)") + kPlatformEntry + "}",
      R"({"version":"2.3.0","platforms":[]})",
      std::string(R"({"version":"2.3.0","notes":5,)") + kPlatformEntry + "}",
      // Nested 100,000 levels (about 200 KB, under the size cap): refused, not copied.
      R"({"version":"2.3.0","platforms":{"linux-x86_64":)" + std::string(100'000, '[') +
          std::string(100'000, ']') + "}}",
      R"({"version":"2.3.0","notes":null,"pub_date":)" + std::string(100'000, '[') +
          std::string(100'000, ']') + "," + kPlatformEntry + "}"};
  for (const auto& body : bodies) {
    auto r = parse_release(body);
    ASSERT_FALSE(r.ok()) << body;
    EXPECT_EQ(r.error(), "Could not fetch a valid release JSON from the remote");
  }
}

TEST(Release, OffersTheEntryOnlyForANewerRelease) {
  auto current = v("2.2.0");
  struct Case {
    std::string body;
    std::optional<std::string> offered_version;  // nullopt: nothing offered
    std::string error;                           // non-empty: the expected error
  };
  const Case cases[] = {
      {std::string(R"({"version":"2.3.0","notes":"N","pub_date":"2026-01-05T10:00:00Z",)") +
           kPlatformEntry + "}",
       "2.3.0", ""},
      {std::string(R"({"version":"v2.3.0",)") + kPlatformEntry + "}", "2.3.0", ""},
      {std::string(R"({"version":"2.2.0",)") + kPlatformEntry + "}", std::nullopt, ""},
      {std::string(R"({"version":"2.1.9",)") + kPlatformEntry + "}", std::nullopt, ""},
      // Not newer: a missing platform entry does not matter.
      {R"({"version":"2.2.0","platforms":{}})", std::nullopt, ""},
      {R"({"version":"2.3.0","platforms":{"darwin-x86_64":{}}})", std::nullopt,
       "the platform `linux-x86_64` was not found in the response `platforms` object"},
      {R"({"version":"2.3.0","platforms":{"linux-x86_64":{"signature":"s"}}})", std::nullopt,
       "the `url` field was not set on the updater response"},
      {R"({"version":"2.3.0","platforms":{"linux-x86_64":{"url":"https://h/a"}}})", std::nullopt,
       "the `signature` field was not set on the updater response"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto release = parse_release(c.body);
    ASSERT_TRUE(release.ok()) << release.error();
    // The answer is ok and empty when the release is not newer, ok with the entry when it is
    // newer, and an error when a newer release lacks this platform, its url or its signature.
    auto offer = offer_for(*release, current, "linux-x86_64");
    if (!c.error.empty()) {
      ASSERT_FALSE(offer.ok());
      EXPECT_EQ(offer.error(), c.error);
      continue;
    }
    ASSERT_TRUE(offer.ok()) << offer.error();
    EXPECT_EQ(offer->has_value(), c.offered_version.has_value());
    if (*offer) {
      EXPECT_EQ((*offer)->version, *c.offered_version);
      EXPECT_EQ((*offer)->url, "https://h/a.tgz");
      EXPECT_EQ((*offer)->signature, "c2ln");
    }
  }
}

TEST(Release, NotesAreOptional) {
  // Notes that are absent and notes that are null both leave the field empty.
  for (const char* notes : {"", R"("notes":null,)"}) {
    auto release = parse_release(std::string(R"({"version":"2.3.0",)") + notes + kPlatformEntry + "}");
    ASSERT_TRUE(release.ok());
    EXPECT_FALSE(release->notes);
  }
}

TEST(Release, TheSignedVersionMustBeTheOfferedOneAndNewer) {
  auto current = v("2.2.0");
  struct Case {
    const char* comment;
    const char* offered;
    const char* error;  // nullptr: accepted
  };
  // The comment must start with the lowercase program name, a space and a full three-part version,
  // and later tab- or space-separated words are ignored. A leading v is accepted on either side.
  // Build metadata makes the signed version differ from the offered one, and a match that is not
  // newer than 2.2.0 is refused separately.
  const Case cases[] = {
      {"quorvel 2.3.0 linux-x86_64", "2.3.0", nullptr},
      {"quorvel v2.3.0", "2.3.0", nullptr},
      {"quorvel 2.3.0\tlinux-x86_64", "v2.3.0", nullptr},
      {"quorvel 2.1.0 linux-x86_64", "9.9.9", "the signature is for version 2.1.0, not the offered 9.9.9"},
      {"quorvel 2.3.0+build.1 linux-x86_64", "2.3.0", "the signature is for version 2.3.0+build.1, not the offered 2.3.0"},
      {"quorvel 2.2.0 linux-x86_64", "2.2.0",
       "the signature is for version 2.2.0, which is not newer than the running 2.2.0"},
      {"quorvel 2.2.0-rc.1", "2.2.0-rc.1",
       "the signature is for version 2.2.0-rc.1, which is not newer than the running 2.2.0"},
      {"timestamp:1767607200\tfile:quorvel.tar.gz\thashed", "2.3.0",
       "the signature's trusted comment names no release version"},
      {"quorvel", "2.3.0", "the signature's trusted comment names no release version"},
      {"quorvel 2.3", "2.3.0", "the signature's trusted comment names no release version"},
      {"Quorvel 2.3.0", "2.3.0", "the signature's trusted comment names no release version"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    auto r = check_signed_version(c.comment, c.offered, current);
    if (!c.error) {
      EXPECT_TRUE(r.ok()) << r.error();
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

}  // namespace
}  // namespace updates
