// The watcher on the real X11 clipboard: copies by other applications are stored once with
// their category; repeats, secrets and the program's own writes are not.
#include <atomic>
#include <map>
#include <thread>

#include "app/copy_back.hpp"
#include "clipboard/capture_state.hpp"
#include "clipboard/image_data.hpp"
#include "clipboard/watcher.hpp"
#include "clipboard/capture_fixture.hpp"
#include "platform/platform.hpp"
#include "platform/x11/x11_pasteboard.hpp"
#include "shell/sim/sim_app.hpp"
#include "util/clock.hpp"
#include "x11_support.hpp"

namespace x11test {
namespace {

// The store and sinks of the simulated capture tests; the watcher runs on its own thread with
// the real clock against the X11 clipboard.
class X11CaptureTest : public capture_test::CaptureTest {
 protected:
  // Skips when no X display is reachable; the real pasteboard is opened after the base fixture's
  // store and sinks exist.
  void SetUp() override {
    SKIP_WITHOUT_DISPLAY();
    capture_test::CaptureTest::SetUp();
    auto pb = platform::x11::X11Pasteboard::open();
    ASSERT_TRUE(pb.ok()) << pb.error();
    pb_ = std::move(*pb);
  }

  // stop_ is set and the thread joined before the base teardown, because the watcher loop uses the
  // store, sinks and capture state the base fixture owns.
  void TearDown() override {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    capture_test::CaptureTest::TearDown();
  }

  // Builds the watcher on the real pasteboard and system clock and polls on its own thread until
  // stop_; started_ is set after start() returns, so callers go on only once the watcher has
  // started.
  void start_watcher() {
    watcher_.emplace(clipboard::WatcherDeps{*pb_, db, sinks, util::system_clock(), capture});
    thread_ = std::thread([this] {
      watcher_->start();
      started_ = true;
      while (!stop_) watcher_->poll_once();
    });
    ASSERT_TRUE(wait_until([&] { return started_.load(); }));
  }

  // The watcher has dealt with the present clipboard content.
  bool handled() {
    return wait_until([&] {
      // The watcher keeps a 32-bit sequence, so only the low 32 bits of the change count are
      // compared: a count of 0x100000005 matches sequence 5.
      return capture.LAST_WATCHER_SEQ.get() == static_cast<std::uint32_t>(pb_->change_count() & 0xFFFFFFFFu);
    });
  }

  // Copies with xclip as another application does and waits until the watcher is done. The
  // xclip that owned the clipboard before exits by itself once it loses it.
  void copy(const Bytes& bytes, const std::string& target = {}) {
    const auto before = pb_->change_count();
    auto p = xclip_in(bytes, target);
    EXPECT_TRUE(wait_until([&] { return pb_->change_count() != before; })) << "xclip did not copy";
    EXPECT_TRUE(handled()) << "the watcher did not handle the copy";
    // Moving into owner_ drops the previous Process handle only after the new xclip has taken over
    // and the copy was handled.
    owner_ = std::move(p);
  }

  std::unique_ptr<platform::x11::X11Pasteboard> pb_;
  std::optional<clipboard::Watcher> watcher_;
  std::thread thread_;
  std::atomic<bool> started_{false};
  std::atomic<bool> stop_{false};
  std::unique_ptr<Process> owner_;
};

TEST_F(X11CaptureTest, EachCopyIsStoredOnceWithItsCategory) {
  owner_ = xclip_in(bytes_of("on the clipboard at start"));
  ASSERT_TRUE(wait_until([&] { return pb_->change_count() != 1; }));
  start_watcher();
  // The watcher handled the content present at start, yet stored nothing for it.
  ASSERT_TRUE(handled());
  EXPECT_TRUE(clips().empty()) << "what was there at start is not stored";

  const std::pair<std::string, std::string> cases[] = {
      {"hello from another app", "text"},
      {"https://example.com/page", "link"},
      {"someone@example.com", "email"},
      {"#ff8800", "color"},
      {"12345", "number"},
  };
  std::vector<std::pair<std::string, std::string>> expected;
  // The whole store is compared after each copy, so each copy must add one row and leave earlier
  // rows unchanged.
  for (const auto& c : cases) {
    copy(bytes_of(c.first));
    expected.push_back(c);
    EXPECT_EQ(clips(), expected) << c.first;
  }

  const Bytes png = make_png(40, 30, 11);
  copy(png, "image/png");
  const auto rows = clips();
  ASSERT_EQ(rows.size(), expected.size() + 1);
  EXPECT_EQ(rows.back().second, "image");
  // Images are stored as data URLs; decoded pixels are compared, so the stored encoding need not
  // equal the copied PNG bytes.
  auto stored = clipboard::decode_image_data_url(rows.back().first);
  ASSERT_TRUE(stored.ok()) << stored.error();
  auto stored_image = clipboard::rgba_from_encoded(*stored);
  auto copied_image = clipboard::rgba_from_encoded(png);
  ASSERT_TRUE(stored_image && copied_image);
  EXPECT_EQ(stored_image->bytes, copied_image->bytes);
}

TEST_F(X11CaptureTest, CopyingTheSameAgainIsNotStoredTwice) {
  start_watcher();
  copy(bytes_of("twice"));
  copy(bytes_of("twice"));
  const Bytes png = make_png(20, 20, 12);
  copy(png, "image/png");
  copy(png, "image/png");
  const std::vector<std::pair<std::string, std::string>> rows = clips();
  // Repeating the last content stores nothing, for text and images alike: four copies, two rows.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (std::pair<std::string, std::string>{"twice", "text"}));
  EXPECT_EQ(rows[1].second, "image");
}

TEST_F(X11CaptureTest, OwnWritesAreNotCaptured) {
  start_watcher();
  platform::Platform platform;
  platform.pasteboard = pb_.get();
  shell::sim::SimApp app(shell::AppConfig{}, platform, util::system_clock());
  // The program's copy-back and the watcher share one capture state (not owned by the app here).
  app.state().put(std::shared_ptr<clipboard::CaptureState>(std::shared_ptr<void>(), &capture));
  // Each copy-back writes through the app and must leave the store untouched once the watcher has
  // reached its change.
  auto copy_back = [&](const std::string& content) {
    ASSERT_TRUE(app::copy_clip(app, content).ok());
    // release_paste_flag is a main-loop timer: run the loop until it has fired.
    ASSERT_TRUE(wait_until([&] {
      app.drain();
      return !capture.PASTE_IN_PROGRESS.load();
    }));
    ASSERT_TRUE(handled());
  };

  copy_back("written by the program");
  // The write did reach the clipboard, though no row was stored for it.
  EXPECT_EQ(xclip_out(), bytes_of("written by the program"));
  auto image = clipboard::rgba_from_encoded(make_png(16, 16, 13));
  ASSERT_TRUE(image);
  auto url = clipboard::image_to_base64(*image);
  ASSERT_TRUE(url.ok());
  copy_back(*url);
  EXPECT_TRUE(clips().empty());

  // A later copy by another client is still stored after the program's own writes.
  copy(bytes_of("then a real copy"));
  EXPECT_EQ(clips(), (std::vector<std::pair<std::string, std::string>>{{"then a real copy", "text"}}));
}

TEST_F(X11CaptureTest, SecretsAreNotCaptured) {
  start_watcher();
  const auto before = pb_->change_count();
  ScriptedOwner manager({{"UTF8_STRING", "hunter2"}, {"x-kde-passwordManagerHint", "secret"}},
                        ScriptedOwner::Mode::Serve);
  ASSERT_TRUE(wait_until([&] { return pb_->change_count() != before; }));
  ASSERT_TRUE(handled());
  EXPECT_TRUE(clips().empty());
  copy(bytes_of("not a secret"));  // taken over while the manager still runs
  EXPECT_EQ(clips(), (std::vector<std::pair<std::string, std::string>>{{"not a secret", "text"}}));
}

TEST_F(X11CaptureTest, SecretsAndRepliesThatAreNoTextAreNotStored) {
  using namespace std::chrono_literals;
  using Answer = ScriptedOwner::Answer;
  const std::string hint = "x-kde-passwordManagerHint";
  start_watcher();
  // Answer fields as set here: value, type, format and delay. Hints answered late, a capitalised
  // value or one with a line feed, and UTF8_STRING replies in ATOM or 16-bit form or of NUL bytes
  // only must each leave the store empty.
  const struct {
    const char* name;
    std::map<std::string, Answer> answers;
  } cases[] = {
      {"hint answered after 1.2 s", {{"UTF8_STRING", {"slow secret one"}}, {hint, {"secret", "", 8, 1200ms}}}},
      {"hint answered after 2.5 s", {{"UTF8_STRING", {"slow secret two"}}, {hint, {"secret", "", 8, 2500ms}}}},
      {"hint Secret", {{"UTF8_STRING", {"capital secret"}}, {hint, {"Secret"}}}},
      {"hint with a line feed", {{"UTF8_STRING", {"secret with a line feed"}}, {hint, {"secret\n"}}}},
      {"ATOM reply", {{"UTF8_STRING", {std::string("\x04\0\0\0\x05\0\0\0\x06\0\0\0\x07\0\0\0", 16), "ATOM", 32}}}},
      {"16-bit reply", {{"UTF8_STRING", {"ABCDEF", "", 16}}}},
      {"NUL bytes only", {{"UTF8_STRING", {std::string(3, '\0')}}}},
  };
  for (const auto& c : cases) {
    const auto before = pb_->change_count();
    ScriptedOwner owner(c.answers);
    ASSERT_TRUE(wait_until([&] { return pb_->change_count() != before; })) << c.name;
    // A hint that never comes in time costs each of the watcher's reads its time limit.
    ASSERT_TRUE(wait_until(
        [&] { return capture.LAST_WATCHER_SEQ.get() == static_cast<std::uint32_t>(pb_->change_count()); }, 20s))
        << c.name;
    EXPECT_TRUE(clips().empty()) << c.name;
  }
  // Afterwards an ordinary copy is stored, so the watcher still works past these cases.
  copy(bytes_of("an ordinary copy"));
  EXPECT_EQ(clips(), (std::vector<std::pair<std::string, std::string>>{{"an ordinary copy", "text"}}));
}

TEST_F(X11CaptureTest, EachCopyIsReadOnceFromItsOwner) {
  start_watcher();
  // After an image the watcher looks again for a late image; that look must not read the text.
  copy(make_png(8, 8, 14), "image/png");
  // Fresh scripted owners count requests: the first text follows an image copy, the second a text
  // copy, and each must see UTF8_STRING requested once.
  for (const std::string text : {"read once after an image", "read once after a text"}) {
    const auto before = pb_->change_count();
    ScriptedOwner owner(std::map<std::string, ScriptedOwner::Answer>{{"UTF8_STRING", {text}}});
    ASSERT_TRUE(wait_until([&] { return pb_->change_count() != before; })) << text;
    ASSERT_TRUE(handled()) << text;
    ASSERT_FALSE(clips().empty());
    EXPECT_EQ(clips().back(), (std::pair<std::string, std::string>{text, "text"}));
    EXPECT_EQ(owner.requests("UTF8_STRING"), 1) << text;
  }
}

// A PNG header of width x height pixels, with nothing behind it.
Bytes png_header(std::uint32_t width, std::uint32_t height) {
  // Sixteen leading bytes, width and height at four bytes each, then nine more: 33 bytes, the size
  // the over-limit reason names.
  Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (const std::uint32_t v : {width, height}) {
    // Shifts of 24, 16, 8 and 0 write each value most significant byte first: 20000 gives 0, 0,
    // 0x4E, 0x20.
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<unsigned char>(v >> shift));
  }
  b.insert(b.end(), {8, 6, 0, 0, 0, 1, 2, 3, 4});
  return b;
}

TEST_F(X11CaptureTest, RefusedCopiesLeaveOneLineWithTheReasonAndTheSize) {
  start_watcher();
  const struct {
    const char* name;
    Bytes bytes;
    const char* target;
    std::string reason;
  } cases[] = {
      {"over the pixel limit", png_header(20000, 20000), "image/png",
       "an image of 20000x20000 pixels, over the pixel limit (image/png, 33 bytes)"},
      {"undecodable image", bytes_of("private png bytes"), "image/png",
       "an image that cannot be decoded (image/png, 17 bytes)"},
      {"BMP only", bytes_of("BM private bitmap"), "image/bmp", "nothing of it can be stored (image/bmp, 17 bytes)"},
      {"HTML only", bytes_of("<b>private html</b>"), "text/html", "nothing of it can be stored (text/html, 19 bytes)"},
  };
  // The prefix of each refusal line; the case's reason follows it up to the newline.
  const std::string line = "[quorvel] a copy was not stored: ";
  for (const auto& c : cases) {
    ::testing::internal::CaptureStderr();
    copy(c.bytes, c.target);
    const std::string err = ::testing::internal::GetCapturedStderr();
    const auto at = err.find(line);
    ASSERT_NE(at, std::string::npos) << c.name << ": " << err;
    // A second search from one past the first match must find nothing: one line per refusal.
    EXPECT_EQ(err.find(line, at + 1), std::string::npos) << c.name << ": one line only: " << err;
    EXPECT_EQ(err.substr(at + line.size(), c.reason.size() + 1), c.reason + "\n") << c.name;
    // Three payloads contain the word private, so its absence from stderr shows the content was
    // not written; their sizes, 17, 17 and 19 bytes, appear in the reasons.
    EXPECT_EQ(err.find("private"), std::string::npos) << c.name << ": the content is never written";
  }
  EXPECT_TRUE(clips().empty());
}

}  // namespace
}  // namespace x11test
