/*
 * Checks the X11 clipboard text helpers. parse_uri_list turns a uri-list body into local file
 * paths in their listed order, and drops entries it cannot turn into one. The two Latin-1
 * converters map between single-byte text and UTF-8.
 */
#include <gtest/gtest.h>

#include "platform/clip_text.hpp"

namespace platform {
namespace {

// One uri-list body with the paths it must give, in order; name labels a failing case.
struct UriCase {
  const char* name;
  std::string list;
  std::vector<std::string> paths;
};

TEST(X11ClipText, UriListGivesLocalPathsInOrder) {
  const UriCase cases[] = {
      {"plain", "file:///tmp/a.png\r\nfile:///etc/hosts\r\n", {"/tmp/a.png", "/etc/hosts"}},
      {"no trailing newline", "file:///tmp/a.png", {"/tmp/a.png"}},
      {"percent-decoded", "file:///home/u/My%20Shot%E2%80%AF1.png\n", {"/home/u/My Shot\u202F1.png"}},
      {"localhost host", "file://localhost/tmp/x\n", {"/tmp/x"}},
      {"scheme case", "FILE:///tmp/x\n", {"/tmp/x"}},
      {"comments and blanks", "# copied\n\nfile:///a\n", {"/a"}},
      {"other hosts and schemes left out", "file://otherhost/tmp/x\nhttps://e.com/a.png\nfile:///b\n", {"/b"}},
      {"malformed escapes left out", "file:///bad%2\nfile:///bad%zz\nfile:///ok\n", {"/ok"}},
      {"NUL escape left out", "file:///a%00b\n", {}},
      {"trailing NUL of some owners", std::string("file:///a\r\n\0", 12), {"/a"}},
      {"no path", "file://\n", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_uri_list(c.list), c.paths) << c.name;
  }
}

TEST(X11ClipText, Latin1Converts) {
  EXPECT_EQ(latin1_to_utf8("caf\xE9"), "caf\xC3\xA9");
  // A character outside Latin-1 becomes '?', and so does a byte that is not valid UTF-8, so each
  // source character gives one output byte.
  EXPECT_EQ(utf8_to_latin1("caf\xC3\xA9 \xE2\x82\xAC"), "caf\xE9 ?");
  EXPECT_EQ(utf8_to_latin1("\xFF"), "?");
}

}  // namespace
}  // namespace platform
