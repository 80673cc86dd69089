/*
 * Checks the application context from config::build_app_context: identity strings, the window list
 * and how it matches the front-end router and page table, the notch window made at run time, the
 * updater endpoint and key, and the default icon's PNG header. context() builds the context once,
 * and every test shares that build. The updater key check is also called directly with keys made
 * by key_file_base64, whose encoded length changes with the key id. The window test reads
 * web/lib/routes.ts and web/routes/pages.ts relative to the working directory, so the tests must
 * run from the source tree.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config/app_context.hpp"
#include "util/base64.hpp"

namespace {

// Builds the context on the first call and keeps it in a function-local static, so every test sees
// the same object and the build runs once per process. A failed build is reported through
// EXPECT_TRUE with its error text.
const shell::AppConfig& context() {
  static const shell::AppConfig c = [] {
    auto r = config::build_app_context();
    EXPECT_TRUE(r.ok()) << r.error();
    return r.value();
  }();
  return c;
}

TEST(AppContext, Identity) {
  const auto& c = context();
  EXPECT_EQ(c.product_name, "Quorvel");
  // MAJOR.MINOR.PATCH without leading zeros, then an optional pre-release and build.
  static const std::regex semver(
      R"((0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*))"
      R"((-[0-9A-Za-z-]+(\.[0-9A-Za-z-]+)*)?(\+[0-9A-Za-z-]+(\.[0-9A-Za-z-]+)*)?)");
  // regex_match needs the whole string to match, so a leading "v" or a trailing space fails.
  EXPECT_TRUE(std::regex_match(c.version, semver)) << c.version;
  EXPECT_EQ(c.description, "A smart clipboard manager");
  EXPECT_NE(c.identifier.find('.'), std::string::npos) << "reverse-domain identifier";
}

// base64 of a public-key file as minisign writes it: the key id in its comment line in hex
// without leading zeros.
std::string key_file_base64(const std::array<unsigned char, 8>& id) {
  // Folds the eight id bytes with id[7] as the most significant, so {0x11, ..., 0x88} gives
  // 0x8877665544332211, and a zero in id[7] shortens the printed number.
  std::uint64_t number = 0;
  for (int i = 7; i >= 0; --i) number = number << 8 | id[i];
  char hex[17];
  // %llX prints upper-case hex without leading zeros, at most 16 digits, which the 17-byte buffer
  // holds with its terminator.
  std::snprintf(hex, sizeof hex, "%llX", static_cast<unsigned long long>(number));
  // The key line is 'E', 'd' and the eight id bytes in their given order, padded with filler to 42
  // bytes, which base64-encodes to 56 characters.
  std::vector<unsigned char> line = {'E', 'd'};
  line.insert(line.end(), id.begin(), id.end());
  line.resize(42, 0x5a);  // the Ed25519 key
  const std::string file = std::string("untrusted comment: minisign public key ") + hex + "\n" +
                           util::base64::encode(line) + "\n";
  // The whole file is encoded again, so its length is 4 * ceil(bytes / 3).
  return util::base64::encode({reinterpret_cast<const unsigned char*>(file.data()), file.size()});
}

TEST(AppContext, UpdaterKeyIsParsedNotMeasured) {
  const std::array<unsigned char, 8> ids[] = {
      {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88},  // no leading zero byte: 152 characters
      {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x00},  // one: 148
      {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x00, 0x00},  // two: 148
      {0x11, 0x22, 0x33, 0x44, 0x55, 0x00, 0x00, 0x00}};
  // With all 16 hex digits the file is 39 + 16 + 1 + 56 + 1 = 113 bytes, giving 152 characters. 14
  // digits give 111 bytes and 12 give 109, both 148. 10 digits give 107 bytes, so 144. The checker
  // must accept all four lengths.
  const std::size_t lengths[] = {152, 148, 148, 144};
  for (std::size_t i = 0; i < std::size(ids); ++i) {
    SCOPED_TRACE(i);
    const auto key = key_file_base64(ids[i]);
    EXPECT_EQ(key.size(), lengths[i]);
    auto r = config::check_updater_settings("quorvel.app", key);
    EXPECT_TRUE(r.ok()) << r.error();
  }
  struct Case {
    std::string host, key;
    const char* error;
  };
  // An empty key is measured as 0 bytes against the 42 required, and text outside base64 gets its
  // own message. An empty host is refused even with a key that passed above.
  const Case bad[] = {
      {"quorvel.app", "", "the updater settings are incomplete: invalid minisign public key: the key is 0 bytes, not 42"},
      {"quorvel.app", "not a key!", "the updater settings are incomplete: invalid minisign public key: the key line is not base64"},
      {"", key_file_base64(ids[0]), "the updater settings are incomplete: no update host"},
  };
  for (const auto& c : bad) {
    auto r = config::check_updater_settings(c.host, c.key);
    // ASSERT_FALSE stops the test on an unexpected success, so error() is only read from a failed
    // result.
    ASSERT_FALSE(r.ok()) << c.key;
    EXPECT_EQ(r.error(), c.error);
  }
}

// A front-end source file, read from the source tree (the tests run there).
std::string web_source(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << "cannot read " << path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(AppContext, WindowsAreDistinctAndEachRouteShowsItsPage) {
  auto windows = context().windows;
  ASSERT_FALSE(windows.empty());
  EXPECT_EQ(windows.front().label, "main") << "the dashboard is made first";
  // The notch window is not in the context's list, so it is added here to face the same
  // uniqueness, routing and page checks.
  windows.push_back(config::notch_window_config(256));
  const std::string routes = web_source("web/lib/routes.ts");
  const std::string pages = web_source("web/routes/pages.ts");
  std::set<std::string> labels, urls, titles;
  for (const auto& w : windows) {
    SCOPED_TRACE(w.label);
    // set::insert returns false as its second member when the value is already present, which
    // flags a duplicate.
    EXPECT_TRUE(labels.insert(w.label).second) << "label used twice";
    EXPECT_TRUE(urls.insert(w.url).second) << "route used twice: " << w.url;
    EXPECT_TRUE(titles.insert(w.title).second) << "title used twice: " << w.title;
    EXPECT_TRUE(w.title.starts_with(context().product_name)) << w.title;
    // The page router maps the window's path to the window, and the window has a page.
    EXPECT_NE(routes.find("{ path: '" + w.url + "', window: '" + w.label + "' }"), std::string::npos)
        << w.url << " is not routed to " << w.label;
    // Looks for an entry keyed by the label, indented two spaces, whose value lazily imports a
    // page.
    EXPECT_NE(pages.find("  " + w.label + ": () => import('./"), std::string::npos) << "no page for " << w.label;
    EXPECT_GT(w.width, 0);
    EXPECT_GT(w.height, 0);
    // Minimum sizes may equal the initial size but not exceed it.
    EXPECT_LE(w.min_width, w.width);
    EXPECT_LE(w.min_height, w.height);
  }
}

TEST(AppContext, NotchWindowIsMadeAtRunTime) {
  const auto& windows = context().windows;
  // The notch window must be absent from the static list; it is expected to come from
  // notch_window_config instead.
  EXPECT_TRUE(std::none_of(windows.begin(), windows.end(),
                           [](const auto& w) { return w.label == "notch"; }));
  auto notch = config::notch_window_config(256);
  EXPECT_EQ(notch.label, "notch");
  EXPECT_EQ(notch.url, "/notch");
  EXPECT_EQ(notch.title, "Quorvel Notch");
  EXPECT_EQ(notch.width, 596);
  // The height is the 256 passed in; the width is fixed.
  EXPECT_EQ(notch.height, 256);
  EXPECT_FALSE(notch.visible);
  EXPECT_FALSE(notch.decorations);
  EXPECT_FALSE(notch.shadow);
  EXPECT_FALSE(notch.resizable);
  EXPECT_FALSE(notch.focus);
  EXPECT_FALSE(notch.focusable);
  EXPECT_TRUE(notch.always_on_top);
  EXPECT_TRUE(notch.transparent);
}

TEST(AppContext, UpdaterSettings) {
  const auto& u = context().updater;
  ASSERT_EQ(u.endpoints.size(), 1u);
  const auto& url = u.endpoints[0];
  EXPECT_TRUE(url.starts_with("https://")) << url;
  EXPECT_TRUE(url.ends_with("/updater.json")) << url;
  EXPECT_GT(url.size(), std::string("https:///updater.json").size());
  // base64 of "untrusted comment: ...\n<key line>\n": 152 characters.
  EXPECT_EQ(u.public_key.size(), 152u);
  EXPECT_TRUE(u.public_key.starts_with("dW50cnVzdGVkIGNvbW1lbnQ6")) << "untrusted comment:";
}

TEST(AppContext, DefaultIconIs32x32Rgba8Png) {
  const auto& png = context().default_icon_png;
  // The 8-byte signature, then the IHDR length (4), type (4), 13 data bytes and CRC (4), make 33
  // bytes, so a longer file holds the whole header chunk read below.
  ASSERT_GT(png.size(), 33u);
  const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  EXPECT_TRUE(std::equal(std::begin(signature), std::end(signature), png.begin()));
  // PNG stores integers big-endian, so the four bytes from `at` are combined most significant
  // first.
  auto be32 = [&](std::size_t at) {
    return (png[at] << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
  };
  // The first chunk's type sits at bytes 12..15, after the 8-byte signature and its 4-byte length;
  // width and height follow at 16 and 20.
  EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
  EXPECT_EQ(be32(16), 32);  // width
  EXPECT_EQ(be32(20), 32);  // height
  EXPECT_EQ(png[24], 8);    // bit depth
  EXPECT_EQ(png[25], 6);    // colour type RGBA
}

}  // namespace
