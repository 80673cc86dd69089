// Writes by the service, read by other X clients.
#include "pasteboard_fixture.hpp"

#include <algorithm>
#include <sstream>

namespace x11test {
namespace {

using WriteTest = PasteboardTest;

// Splits on whitespace and sorts, so the TARGETS comparison ignores the order and separators xclip
// prints; "TARGETS\nSTRING\n" gives {"STRING", "TARGETS"}.
std::vector<std::string> words(const Bytes& bytes) {
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(WriteTest, TextIsReadableByOtherClients) {
  // Leading spaces and the trailing newline must survive unchanged, and é and € are multi-byte in
  // UTF-8.
  const std::string text = "  caf\xC3\xA9 \xE2\x82\xAC\n";
  const auto before = pb_->change_count();
  ASSERT_TRUE(pb_->write_text(text).ok());
  EXPECT_EQ(pb_->change_count(), before + 1) << "the counter moves before the write returns";

  EXPECT_EQ(xclip_out(), bytes_of(text));
  EXPECT_EQ(xclip_out("UTF8_STRING"), bytes_of(text));
  EXPECT_EQ(xclip_out("text/plain;charset=utf-8"), bytes_of(text));
  EXPECT_EQ(xclip_out("TEXT"), bytes_of(text));
  // STRING is Latin-1: é (C3 A9) becomes the single byte E9, and €, which has no Latin-1 code,
  // becomes '?'.
  EXPECT_EQ(xclip_out("STRING"), bytes_of("  caf\xE9 ?\n"));
  const auto targets = xclip_out("TARGETS");
  ASSERT_TRUE(targets);
  EXPECT_EQ(words(*targets), (std::vector<std::string>{"STRING", "TARGETS", "TEXT", "TIMESTAMP",
                                                       "UTF8_STRING", "text/plain;charset=utf-8"}));
  EXPECT_FALSE(xclip_out("image/png")) << "a text offers no image";
  // Our own ownership change is counted once, at the write.
  EXPECT_EQ(pb_->change_count(), before + 1);
}

TEST_F(WriteTest, PngIsReadableByOtherClientsWithIdenticalBytes) {
  const Bytes png = make_png(64, 48, 3);
  ASSERT_TRUE(pb_->write_png(png).ok());
  EXPECT_EQ(xclip_out("image/png"), png);
  const auto targets = xclip_out("TARGETS");
  ASSERT_TRUE(targets);
  EXPECT_EQ(words(*targets), (std::vector<std::string>{"TARGETS", "TIMESTAMP", "image/png"}));
  EXPECT_FALSE(xclip_out("UTF8_STRING"));
}

TEST_F(WriteTest, LargeImageLeavesThroughIncr) {
  const Bytes png = make_png(2600, 2000, 4, true);
  // 2600 × 2000 × 4 = 20,800,000 bytes of noise, which the test name says must leave through INCR.
  ASSERT_GT(png.size(), 20'000'000u);
  ASSERT_TRUE(pb_->write_png(png).ok());
  EXPECT_EQ(xclip_out("image/png"), png);
}

TEST_F(WriteTest, OwnContentIsReadLocallyUntilAnotherClientTakesOver) {
  ASSERT_TRUE(pb_->write_text("mine").ok());
  EXPECT_EQ(pb_->read_text().value_or(""), "mine");
  EXPECT_FALSE(pb_->read_data("image/png"));
  EXPECT_FALSE(pb_->content_is_secret());

  const Bytes png = make_png(8, 8, 5);
  ASSERT_TRUE(pb_->write_png(png).ok());
  EXPECT_EQ(pb_->read_data("image/png"), png);
  // Writing the PNG replaced the text, so a text read now fails.
  EXPECT_FALSE(pb_->read_text().ok());

  auto other = copy_with_xclip(bytes_of("theirs"));
  EXPECT_EQ(pb_->read_text().value_or(""), "theirs");
  EXPECT_FALSE(pb_->read_data("image/png"));

  // Taking it back from xclip ends xclip's ownership.
  ASSERT_TRUE(pb_->write_text("mine again").ok());
  EXPECT_EQ(xclip_out(), bytes_of("mine again"));
  // wait() returns xclip's exit status, checked after the service took the clipboard back.
  EXPECT_EQ(other->wait(), 0) << "xclip exits once it loses the clipboard";
}

}  // namespace
}  // namespace x11test
