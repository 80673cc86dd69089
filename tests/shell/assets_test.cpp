/*
 * Checks shell::Assets, which serves Brotli-compressed embedded files by request path. A Fixture
 * compresses small bodies into EmbeddedAsset entries sorted by path, and the cases check which
 * file and MIME type each request resolves to, that bodies come back decompressed, and that
 * corrupt, size-mismatched or index-less tables give errors. mime_type_for is also checked alone,
 * the table compiled into the build is walked entry by entry, and the content security policy is
 * checked against the real app config and a hand-built one.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "config/app_context.hpp"
#include "shell/assets.hpp"

namespace {

// A small asset table built the way the generator builds it.
class Fixture {
 public:
  // Compresses raw at quality 9 into a buffer sized from BrotliEncoderMaxCompressedSize plus 16
  // bytes of slack, then shrinks it to the size the encoder wrote back; the entry records
  // raw.size() as the size the decoded body must match.
  void add(const char* path, std::string raw) {
    std::string& packed = blobs_.emplace_back(BrotliEncoderMaxCompressedSize(raw.size()) + 16, '\0');
    std::size_t size = packed.size();
    EXPECT_TRUE(BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                                      reinterpret_cast<const std::uint8_t*>(raw.data()), &size,
                                      reinterpret_cast<std::uint8_t*>(packed.data())));
    packed.resize(size);
    files_.push_back({path, reinterpret_cast<const unsigned char*>(packed.data()), packed.size(),
                      raw.size()});
  }
  std::vector<shell::EmbeddedAsset>& files() { return files_; }

 private:
  // A deque keeps each earlier string in place when more are added, and every EmbeddedAsset points
  // into its blob's data, so the blobs must outlive files_.
  std::deque<std::string> blobs_;
  std::vector<shell::EmbeddedAsset> files_;
};

const std::string kIndex = "<!doctype html><title>Quorvel</title>";
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(300, '\0');

// Built once on first use and shared by every case; sorting by path as string_view gives the same
// byte order the embedded-table case demands, so the last entry is the logo.
Fixture& fixture() {
  static Fixture f = [] {
    Fixture x;
    x.add("/_app/immutable/entry/app.js", "export {}");
    x.add("/_app/immutable/assets/page two.css", "body{}");
    x.add("/_app/version.json", "{}");
    x.add("/index.html", kIndex);
    x.add("/quorvel-logo.png", kPng);
    std::sort(x.files().begin(), x.files().end(),
              [](const auto& a, const auto& b) { return std::string_view(a.path) < b.path; });
    return x;
  }();
  return f;
}

// A path naming a file is served as that file; every other path, including the empty one, a
// traversal, an unknown route or a missing hashed asset, falls back to /index.html. Queries and
// fragments are cut off, lookup is case-sensitive, %20 decodes to the space in the file name, and
// a truncated or non-hex escape or an encoded NUL falls back to the index.
TEST(Assets, ServingRule) {
  shell::Assets assets(fixture().files());
  struct Case {
    const char* request;
    const char* served;
    const char* mime;
  } cases[] = {
      {"/", "/index.html", "text/html; charset=utf-8"},
      {"/index.html", "/index.html", "text/html; charset=utf-8"},
      {"/popup", "/index.html", "text/html; charset=utf-8"},
      {"/settings", "/index.html", "text/html; charset=utf-8"},
      {"/control", "/index.html", "text/html; charset=utf-8"},
      {"/notch", "/index.html", "text/html; charset=utf-8"},
      {"/nope", "/index.html", "text/html; charset=utf-8"},
      {"/_app/immutable/missing.js", "/index.html", "text/html; charset=utf-8"},
      {"", "/index.html", "text/html; charset=utf-8"},
      {"/../index.html", "/index.html", "text/html; charset=utf-8"},
      {"/quorvel-logo.png", "/quorvel-logo.png", "image/png"},
      {"/quorvel-logo.png?v=2", "/quorvel-logo.png", "image/png"},
      {"/quorvel-logo.png#top", "/quorvel-logo.png", "image/png"},
      {"/quorvel-logo.PNG", "/index.html", "text/html; charset=utf-8"},
      {"/_app/immutable/entry/app.js", "/_app/immutable/entry/app.js",
       "text/javascript; charset=utf-8"},
      {"/_app/immutable/assets/page%20two.css", "/_app/immutable/assets/page two.css",
       "text/css; charset=utf-8"},
      {"/_app/immutable/assets/page%2", "/index.html", "text/html; charset=utf-8"},
      {"/_app/immutable/assets/page%zztwo.css", "/index.html", "text/html; charset=utf-8"},
      {"/quorvel-logo.png%00", "/index.html", "text/html; charset=utf-8"},
      {"/_app/version.json", "/_app/version.json", "application/json"},
  };
  for (const auto& c : cases) {
    // Every case must succeed: the fallback serves the index rather than returning an error.
    auto served = assets.serve(c.request);
    ASSERT_TRUE(served.ok()) << c.request << ": " << served.error();
    EXPECT_EQ(served->path, c.served) << c.request;
    EXPECT_EQ(served->mime, c.mime) << c.request;
  }
}

TEST(Assets, BodiesAreDecompressed) {
  shell::Assets assets(fixture().files());
  EXPECT_EQ(assets.serve("/settings")->body, kIndex);
  // A request with a query still yields the exact decompressed bytes, the 300 zeros included.
  EXPECT_EQ(assets.serve("/quorvel-logo.png?v=2")->body, kPng);
}

TEST(Assets, CorruptOrIncompleteTables) {
  // Four bytes that do not decode to the declared 10 must give the corruption error, which names
  // the path.
  const unsigned char junk[] = {1, 2, 3, 4};
  std::vector<shell::EmbeddedAsset> corrupt = {{"/index.html", junk, sizeof junk, 10}};
  auto r = shell::Assets(corrupt).serve("/");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "embedded asset /index.html is corrupt");

  // A raw size that disagrees with the stream is corrupt too.
  auto files = fixture().files();
  // files is a copy of the shared table, so bumping every raw_size by one leaves the fixture
  // intact for the other cases.
  for (auto& f : files) f.raw_size += 1;
  EXPECT_FALSE(shell::Assets(files).serve("/index.html").ok());

  // Only the logo entry, so no /index.html exists and an unknown path has nothing to fall back to;
  // an empty table fails the same way.
  std::vector<shell::EmbeddedAsset> no_index = {fixture().files().back()};
  EXPECT_FALSE(shell::Assets(no_index).serve("/nope").ok());
  EXPECT_FALSE(shell::Assets({}).serve("/").ok());
}

// Only the last segment's extension counts: the dot in dir.v2 gives octet-stream, and a name that
// is only .js still maps to JavaScript.
TEST(Assets, MimeTypes) {
  struct Case {
    const char* path;
    const char* mime;
  } cases[] = {
      {"/a.mjs", "text/javascript; charset=utf-8"}, {"/a.svg", "image/svg+xml"},
      {"/a.woff2", "font/woff2"},                   {"/dir.v2/file", "application/octet-stream"},
      {"/noext", "application/octet-stream"},       {"/.js", "text/javascript; charset=utf-8"},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::mime_type_for(c.path), c.mime) << c.path;
}

// The table compiled into this build: sorted, every entry decompresses, an index exists.
TEST(Assets, EmbeddedTableIsSoundAndServesIndex) {
  // Names must be strictly increasing, each entry must serve as itself, and each decoded body must
  // have the recorded raw size.
  auto files = shell::embedded_assets();
  ASSERT_FALSE(files.empty());
  shell::Assets assets(files);
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i) {
      EXPECT_LT(std::string_view(files[i - 1].path), files[i].path);
    }
    auto served = assets.serve(files[i].path);
    ASSERT_TRUE(served.ok()) << served.error();
    EXPECT_EQ(served->path, files[i].path);
    EXPECT_EQ(served->body.size(), files[i].raw_size);
  }
  auto index = assets.serve("/popup");
  ASSERT_TRUE(index.ok());
  EXPECT_EQ(index->path, "/index.html");
  EXPECT_NE(index->body.find("<title>Quorvel</title>"), std::string::npos);
}

TEST(Assets, ContentSecurityPolicyAllowsOwnScriptsOnly) {
  // Built from the real app context: scripts only from self and the given origin, no objects or
  // frames, and connect-src adding only the first updater endpoint's origin.
  auto config = config::build_app_context().value();
  const std::string csp = shell::content_security_policy(config, "quorvel://localhost");
  EXPECT_NE(csp.find("script-src 'self' quorvel://localhost;"), std::string::npos) << csp;
  EXPECT_NE(csp.find("object-src 'none'"), std::string::npos);
  EXPECT_NE(csp.find("frame-src 'none'"), std::string::npos);
  const auto& endpoint = config.updater.endpoints.at(0);
  const std::string origin = endpoint.substr(0, endpoint.find('/', 8));
  EXPECT_NE(csp.find("connect-src 'self' quorvel://localhost " + origin + ";"), std::string::npos)
      << csp;
  EXPECT_FALSE(config.site_url.empty());
  // No blanket https: source appears, even though a site URL is configured.
  EXPECT_EQ(csp.find(" https:;"), std::string::npos) << csp;
  // Cuts out the script-src directive up to its semicolon, so an unsafe keyword anywhere inside it
  // is caught.
  const auto script = csp.substr(csp.find("script-src"), csp.find(';', csp.find("script-src")) -
                                                             csp.find("script-src"));
  EXPECT_EQ(script.find("unsafe"), std::string::npos) << script;
}

TEST(Assets, ContentSecurityPolicyConnectsToTheSiteOnce) {
  shell::AppConfig config;
  config.updater.endpoints = {"https://updates.example/updater.json"};
  config.site_url = "https://site.example";
  auto csp = shell::content_security_policy(config, "");
  EXPECT_NE(csp.find("connect-src 'self' https://updates.example https://site.example;"), std::string::npos)
      << csp;
  // When the site has the updater's origin, that origin is listed once.
  config.site_url = "https://updates.example";
  csp = shell::content_security_policy(config, "");
  EXPECT_NE(csp.find("connect-src 'self' https://updates.example;"), std::string::npos) << csp;
}

}  // namespace
