// quorvel-testhost as a child process: requests on its standard input, answers read back
// from its standard output, one JSON object per line.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

class TestHost {
 public:
  explicit TestHost(const std::filesystem::path& data) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::close(in[1]);
      ::close(out[0]);
      ::execl(QUORVEL_TESTHOST_PATH, QUORVEL_TESTHOST_PATH, "--data", data.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~TestHost() {
    if (to_ >= 0) ::close(to_);
    if (pid_ > 0 && !waited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (from_ >= 0) ::close(from_);
  }

  bool started() const { return pid_ > 0; }

  void send(const Json& request) {
    std::string line = request.dump() + "\n";
    ASSERT_EQ(::write(to_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }

  // The next line, or none when nothing came within the limit.
  std::optional<Json> read_line(std::chrono::milliseconds limit = 10s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return Json::parse(line);
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{from_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char chunk[4096];
      ssize_t n = ::read(from_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // Sends a request and reads until its answer (answers carry the request's id).
  Json request(Json r) {
    r["id"] = ++next_id_;
    send(r);
    while (auto line = read_line()) {
      if ((*line)["id"] == next_id_) return *line;
    }
    ADD_FAILURE() << "no answer to " << r.dump();
    return Json{{"ok", false}, {"error", "no answer"}};
  }

  Json invoke(const std::string& cmd, Json args = Json::object(), const std::string& window = "main") {
    return request({{"op", "invoke"}, {"window", window}, {"cmd", cmd}, {"args", std::move(args)}});
  }

  // Closes standard input; answers the exit status.
  int finish() {
    ::close(to_);
    to_ = -1;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    waited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  bool waited_ = false;
  std::string buffer_;
  int next_id_ = 0;
};

struct TestHostTest : ::testing::Test {
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-testhost-XXXXXX").string();
    data = ::mkdtemp(pattern.data());
  }
  void TearDown() override { std::filesystem::remove_all(data); }

  // Polls get_clips until it holds `n` rows (the watcher looks every 100 ms).
  Json clips_when(std::size_t n, TestHost& host) {
    Json answer;
    for (int i = 0; i < 100; ++i) {
      answer = host.invoke("get_clips");
      if (answer["ok"] == true && answer["value"].size() == n) return answer;
      std::this_thread::sleep_for(50ms);
    }
    return answer;
  }

  std::filesystem::path data;
};

TEST_F(TestHostTest, CopiedTextBecomesAClipAndPinningTellsEveryWindow) {
  TestHost host(data);
  ASSERT_TRUE(host.started());
  auto ready = host.read_line();
  ASSERT_TRUE(ready.has_value()) << "the host did not start";
  EXPECT_EQ((*ready)["ready"], true);
  // The watcher thread starts by marking what is on the clipboard as seen; a copy made
  // during that first pass would be taken as already seen.
  std::this_thread::sleep_for(400ms);

  EXPECT_EQ(host.request({{"op", "copy_text"}, {"text", "hello from another app"}})["ok"], true);
  auto clips = clips_when(1, host);
  ASSERT_EQ(clips["ok"], true) << clips.dump();
  ASSERT_EQ(clips["value"].size(), 1u) << clips.dump();
  const Json& row = clips["value"][0];
  EXPECT_EQ(row[0], "hello from another app");
  EXPECT_EQ(row[1], "text");
  EXPECT_EQ(row[4], 0);
  EXPECT_TRUE(std::filesystem::exists(data / "quorvel.db"));

  for (const char* w : {"main", "popup", "settings", "control"})
    host.request({{"op", "events"}, {"window", w}, {"clear", true}});
  auto pinned = host.invoke("toggle_pin", {{"id", row[3]}}, "popup");
  EXPECT_EQ(pinned, (Json{{"id", pinned["id"]}, {"ok", true}, {"value", nullptr}}));
  for (const char* w : {"main", "popup", "settings", "control"}) {
    auto events = host.request({{"op", "events"}, {"window", w}});
    ASSERT_EQ(events["ok"], true);
    EXPECT_EQ(events["events"], Json::parse(R"([{"event":"clips-changed","payload":null}])")) << w;
  }
  EXPECT_EQ(host.invoke("get_clips")["value"][0][4], 1);

  auto unknown = host.invoke("get_clip");
  EXPECT_EQ(unknown["ok"], false);
  EXPECT_EQ(unknown["error"], "Command get_clip not found");

  EXPECT_EQ(host.finish(), 0) << "closing standard input ends the host";
}

TEST_F(TestHostTest, CopyBackReachesThePasteboardAndIsNotStoredAgain) {
  TestHost host(data);
  ASSERT_TRUE(host.read_line().has_value());
  ASSERT_EQ(host.invoke("copy_clip", {{"content", "written by us"}})["ok"], true);
  auto board = host.request({{"op", "pasteboard"}});
  EXPECT_EQ(board["text"], "written by us");
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(host.invoke("get_clips")["value"], Json::array());
}

TEST_F(TestHostTest, BadRequestsAreAnsweredWithErrors) {
  TestHost host(data);
  ASSERT_TRUE(host.read_line().has_value());
  host.send(Json::parse("[1]"));
  auto not_object = host.read_line();
  ASSERT_TRUE(not_object.has_value());
  EXPECT_EQ((*not_object)["ok"], false);
  auto unknown = host.request({{"op", "fly"}});
  EXPECT_EQ(unknown["ok"], false);
  EXPECT_EQ(unknown["error"], "unknown op fly");
  auto missing = host.request({{"op", "invoke"}, {"cmd", "get_clips"}});
  EXPECT_EQ(missing["error"], "missing \"window\"");
}

TEST_F(TestHostTest, ClosingControlEndsTheHostWithStatusZero) {
  TestHost host(data);
  ASSERT_TRUE(host.read_line().has_value());
  host.request({{"op", "window_event"}, {"window", "control"}, {"kind", "close_requested"}});
  EXPECT_FALSE(host.read_line(3s).has_value());
  EXPECT_EQ(host.finish(), 0);
}

TEST_F(TestHostTest, UnusableDataFolderEndsStartUpWith101) {
  std::filesystem::path file = data / "file";
  { std::FILE* f = std::fopen(file.c_str(), "w"); std::fputs("x", f); std::fclose(f); }
  TestHost host(file / "data");
  EXPECT_FALSE(host.read_line(5s).has_value());
  EXPECT_EQ(host.finish(), 101);
}

}  // namespace
