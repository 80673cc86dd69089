/*
 * Tests the download_image and reveal_file commands through the core fixture's call helper, on a
 * core that each test has already started. download_image takes a base64 PNG data URL and a file
 * name, decodes the bytes and writes them into the Downloads folder under the fixture's directory,
 * creating that folder when needed. The tests cover replacing an existing file or link, refusing
 * bad names, the error texts from the decoder and the folder lookup, and which argument is
 * reported first. reveal_file hands its path to the simulated shell's opener and returns that
 * opener's failure text unchanged.
 */
#include <sys/stat.h>

#include <fstream>

#include "app/file_commands.hpp"
#include "core_fixture.hpp"
#include "clipboard/image_data.hpp"
#include "util/base64.hpp"

namespace coretest {
namespace {

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each test starts from a core whose start-up returned status 0.
struct FileCommandsTest : CoreTest {
  void SetUp() override {
    CoreTest::SetUp();
    // A fatal failure here skips the test body and prints whatever start-up wrote to the error
    // stream.
    ASSERT_EQ(start(), 0) << errors.str();
  }
  std::filesystem::path downloads() { return dir.path() / "Downloads"; }
  // Builds the content argument from plain text, e.g. "new" becomes "data:image/png;base64,bmV3",
  // so a test can compare the written file with that text.
  std::string url(const std::string& bytes) {
    return "data:image/png;base64," +
           util::base64::encode(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
  }
  // Names of the entries in Downloads, or an empty list when the folder does not exist, so a stray
  // temporary file or partial write shows up as an extra entry.
  std::vector<std::string> entries() {
    std::vector<std::string> out;
    if (std::filesystem::exists(downloads()))
      for (auto& e : std::filesystem::directory_iterator(downloads())) out.push_back(e.path().filename().string());
    return out;
  }
};

// The command answers with the full path it wrote. The file's permission bits must equal 0666
// minus the process umask, e.g. 0644 under umask 022.
TEST_F(FileCommandsTest, WritesTheDecodedBytesIntoAFolderItCreates) {
  auto r = call("download_image", {{"content", url("PNG bytes")}, {"filename", "clip.png"}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, Json((downloads() / "clip.png").string()));
  EXPECT_EQ(read_file(downloads() / "clip.png"), "PNG bytes");
  struct stat st{};
  ASSERT_EQ(::stat((downloads() / "clip.png").c_str(), &st), 0);
  // The umask can only be read by setting it, so it is put back at once.
  mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

// The old content is longer than the new, so leftover bytes would show if the file were
// overwritten without truncation.
TEST_F(FileCommandsTest, ExistingFileIsReplaced) {
  std::filesystem::create_directories(downloads());
  std::ofstream(downloads() / "clip.png") << "old content that is longer";
  ASSERT_TRUE(call("download_image", {{"content", url("new")}, {"filename", "clip.png"}}).ok());
  EXPECT_EQ(read_file(downloads() / "clip.png"), "new");
  EXPECT_EQ(entries().size(), 1u) << "no temporary file left";
}

// A symlink at the target must be replaced by a regular file, and the file it points to must keep
// its content.
TEST_F(FileCommandsTest, LinkAtTheTargetIsReplacedNotFollowed) {
  std::filesystem::create_directories(downloads());
  auto outside = dir.path() / "outside.txt";
  std::ofstream(outside) << "keep";
  std::filesystem::create_symlink(outside, downloads() / "clip.png");
  ASSERT_TRUE(call("download_image", {{"content", url("new")}, {"filename", "clip.png"}}).ok());
  EXPECT_EQ(read_file(outside), "keep");
  EXPECT_FALSE(std::filesystem::is_symlink(downloads() / "clip.png"));
}

// Runs the same refusal check for each name in the table below.
class RefusedNameTest : public FileCommandsTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(RefusedNameTest, WritesNothing) {
  auto r = call("download_image", {{"content", url("x")}, {"filename", GetParam()}});
  ASSERT_FALSE(r.ok());
  // rfind with position 0 tests that the error starts with this text.
  EXPECT_EQ(r.error().rfind("Invalid file name", 0), 0u) << r.error();
  EXPECT_TRUE(entries().empty());
  // Checks that "../x.png" did not escape the Downloads folder into its parent.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "x.png"));
}

// The last name is built with an explicit length of 8 so the embedded NUL is kept; without it the
// string would stop at "nul".
INSTANTIATE_TEST_SUITE_P(Table, RefusedNameTest,
                         ::testing::Values(std::string(""), std::string("."), std::string(".."),
                                           std::string("a/b.png"), std::string("../x.png"),
                                           std::string("nul\0.png", 8)));

// The command must return the decoder's own error for the same input, without adding a prefix.
TEST_F(FileCommandsTest, ContentThatIsNoDataUrlAnswersTheDecoderText) {
  auto r = call("download_image", {{"content", "not base64 !"}, {"filename", "a.png"}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), clipboard::decode_image_data_url("not base64 !").error());
  EXPECT_TRUE(entries().empty());
}

// An injected failure of the folder lookup is prefixed with the command's text. After it is
// cleared, a regular file sitting at the Downloads path makes the write fail with the creation
// error instead.
TEST_F(FileCommandsTest, FolderFailuresAnswerTheirTexts) {
  app().failures().set("download_dir", "no home");
  auto r = call("download_image", {{"content", url("x")}, {"filename", "a.png"}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Failed to get download directory: no home");
  app().failures().clear("download_dir");
  std::ofstream(downloads()) << "a file where the folder should be";
  auto blocked = call("download_image", {{"content", url("x")}, {"filename", "a.png"}});
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error().rfind("Failed to create file: ", 0), 0u) << blocked.error();
}

// With no arguments the error names content, and once content is given it names filename, so
// content is read first.
TEST_F(FileCommandsTest, ArgumentsAreReadInOrder) {
  auto both = call("download_image", Json::object());
  ASSERT_FALSE(both.ok());
  EXPECT_EQ(both.error().rfind("invalid args `content`", 0), 0u);
  auto name = call("download_image", {{"content", url("x")}});
  ASSERT_FALSE(name.ok());
  EXPECT_EQ(name.error().rfind("invalid args `filename`", 0), 0u);
}

// The command returns null without checking that the path exists; the simulated opener records the
// operation name and target.
TEST_F(FileCommandsTest, RevealHandsThePathToTheShellAndPassesItsError) {
  ASSERT_EQ(*call("reveal_file", {{"path", "/no/such/file.png"}}), Json(nullptr));
  auto calls = app().opener_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].operation, "reveal_path");
  EXPECT_EQ(calls[0].target, "/no/such/file.png");
  app().failures().set("reveal_path", "No such file or directory");
  auto r = call("reveal_file", {{"path", "/x"}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "No such file or directory");
}

}  // namespace
}  // namespace coretest
