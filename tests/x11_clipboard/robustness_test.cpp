// Owners and requestors that misbehave, a size cap, concurrent callers, a display that ends.
#include "pasteboard_fixture.hpp"

#include <signal.h>

namespace x11test {
namespace {

using Mode = ScriptedOwner::Mode;
using std::chrono::milliseconds;

class RobustnessTest : public PasteboardTest {
 protected:
  // The short timeouts keep the failure cases in this suite quick, and the same options object is
  // the one open_pasteboard uses for every test here.
  void SetUp() override {
    SKIP_WITHOUT_DISPLAY();
    options_.answer_timeout = milliseconds(300);
    options_.transfer_timeout = milliseconds(2000);
    options_.requestor_timeout = milliseconds(500);
    // 4 << 20 is 4,194,304 bytes (4 MiB); the size-cap test builds one PNG just above this and one
    // far below it.
    options_.max_transfer_bytes = 4 << 20;
    open_pasteboard(options_);
  }

  // The service still reads and writes normally.
  void expect_healthy() {
    ASSERT_TRUE(pb_->write_text("still working").ok());
    EXPECT_EQ(xclip_out(), bytes_of("still working"));
    // Kept in a named variable so it lives until the end of the method, past the read that must
    // see xclip's text.
    auto other = copy_with_xclip(bytes_of("from xclip"));
    EXPECT_EQ(pb_->read_text().value_or(""), "from xclip");
  }
};

TEST_F(RobustnessTest, OwnerThatNeverAnswersFailsTheRead) {
  // In Ignore mode the owner's loop still takes each SelectionRequest but never writes a property
  // or sends SelectionNotify, so every read here can only end by timing out.
  ScriptedOwner silent({{"UTF8_STRING", "never sent"}}, Mode::Ignore);
  ASSERT_TRUE(silent.owns());
  auto text = pb_->read_text();
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error(), "the clipboard owner did not answer in time");
  // Each of these calls also faces the silent owner; they must fail or come back empty rather than
  // hang.
  EXPECT_FALSE(pb_->read_data("image/png"));
  EXPECT_TRUE(pb_->read_file_paths().empty());
  EXPECT_FALSE(pb_->content_is_secret());
  expect_healthy();
}

TEST_F(RobustnessTest, OwnerThatStallsInIncrFailsTheRead) {
  // StallIncr answers any offered target with an INCR property announcing 1 << 20 bytes and a
  // SelectionNotify, then never sends a chunk, so the read starts an incremental transfer that
  // cannot finish.
  ScriptedOwner stalling({{"image/png", "x"}}, Mode::StallIncr);
  ASSERT_TRUE(stalling.owns());
  EXPECT_FALSE(pb_->read_data("image/png"));
  expect_healthy();
}

TEST_F(RobustnessTest, ConversionsOverTheSizeCapAreRefused) {
  // Noise makes the PNG about 4 bytes per pixel: 1200 × 1000 × 4 = 4,800,000 bytes, above the
  // 4,194,304-byte cap.
  const Bytes big = make_png(1200, 1000, 6, true);  // about 4.8 MB, over the 4 MiB cap
  ASSERT_GT(big.size(), std::size_t{4} << 20);
  {
    auto owner = copy_with_xclip(big, "image/png");
    EXPECT_FALSE(pb_->read_data("image/png"));
  }
  // 300 × 300 × 4 is about 360,000 bytes, under the cap, so a read right after a refused one must
  // still succeed.
  const Bytes small = make_png(300, 300, 7, true);
  auto owner = copy_with_xclip(small, "image/png");
  EXPECT_EQ(pb_->read_data("image/png"), small);
}

TEST_F(RobustnessTest, RequestorVanishingMidIncrDoesNotStopTheService) {
  // About 4 MB of noise, large enough that the helper below expects an INCR answer from the
  // service.
  const Bytes png = make_png(1000, 1000, 8, true);
  ASSERT_TRUE(pb_->write_png(png).ok());
  // The helper disconnects as soon as it sees INCR, leaving the service with a transfer whose
  // requestor window is gone; xclip's full read afterwards shows the service carried on.
  EXPECT_TRUE(request_and_abandon_incr("image/png"));
  EXPECT_EQ(xclip_out("image/png"), png);
  expect_healthy();
}

TEST_F(RobustnessTest, ConcurrentCallersEachGetTheContent) {
  const Bytes png = make_png(200, 100, 9);
  // One owner serves both targets to 8 threads × 20 reads = 160 reads, even-numbered threads
  // reading the text and odd ones the PNG.
  ScriptedOwner owner({{"UTF8_STRING", "shared text"}, {"image/png", std::string(png.begin(), png.end())}},
                      Mode::Serve);
  // Atomic because every thread may increment it; any wrong or failed read counts.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        if (t % 2 == 0) {
          if (pb_->read_text().value_or("") != "shared text") ++wrong;
        } else {
          if (pb_->read_data("image/png") != png) ++wrong;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

// A display of our own that the test can end.
class PrivateDisplay {
 public:
  // Xvfb picks a free display number and writes it, newline-terminated, to fd 1, which lands in
  // out_; the file is polled until that newline appears.
  PrivateDisplay() {
    out_ = temp_path("displayfd");
    server_ = std::make_unique<Process>(
        std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten", "tcp"},
        std::string{}, out_);
    wait_until([&] {
      const Bytes b = read_file(out_);
      return !b.empty() && b.back() == '\n';
    });
    const Bytes b = read_file(out_);
    // Drops the newline, so "7\n" becomes ":7"; if Xvfb never wrote, name_ stays empty, which the
    // test asserts against.
    if (!b.empty()) name_ = ":" + std::string(b.begin(), b.end() - 1);
  }
  // Only the file is removed here; end() releases server_ early, otherwise it goes when the object
  // does.
  ~PrivateDisplay() { std::remove(out_.c_str()); }
  const std::string& name() const { return name_; }
  void end() { server_.reset(); }

 private:
  std::string out_;
  std::string name_;
  std::unique_ptr<Process> server_;
};

// Runs on a private Xvfb so that ending its server leaves the shared display for the other tests.
TEST(X11PasteboardDisplay, DisplayEndingFailsCallsWithoutHanging) {
  SKIP_WITHOUT_DISPLAY();
  PrivateDisplay display;
  ASSERT_FALSE(display.name().empty()) << "could not start a private Xvfb";
  platform::x11::X11Pasteboard::Options options;
  options.display = display.name();
  auto pb = platform::x11::X11Pasteboard::open(options);
  ASSERT_TRUE(pb.ok()) << pb.error();
  ASSERT_TRUE((*pb)->write_text("before").ok());
  EXPECT_TRUE((*pb)->available());
  // Taken while the connection is alive; it must not move after the server ends.
  const auto count = (*pb)->change_count();

  display.end();
  // Polled because the lost connection is not noticed at once; once a write fails the remaining
  // calls must fail without blocking.
  EXPECT_TRUE(wait_until([&] { return !(*pb)->write_text("after").ok(); }));
  EXPECT_FALSE((*pb)->available());
  // Our own content went with the connection.
  EXPECT_FALSE((*pb)->read_text().ok());
  EXPECT_FALSE((*pb)->read_data("image/png"));
  EXPECT_EQ((*pb)->change_count(), count);
}

TEST(X11PasteboardDisplay, OpeningAMissingDisplayFails) {
  platform::x11::X11Pasteboard::Options options;
  // A display number expected to have no server.
  options.display = ":4095";
  EXPECT_FALSE(platform::x11::X11Pasteboard::open(options).ok());
}

}  // namespace
}  // namespace x11test
