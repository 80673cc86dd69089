#pragma once
// quorvel-testhost as a child process: requests on its standard input, answers read back
// from its standard output, one JSON object per line; and a fixture with a fresh data folder.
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
#include <vector>

#include <nlohmann/json.hpp>

namespace testhost_process {

using Json = nlohmann::json;
using namespace std::chrono_literals;

class TestHost {
 public:
  // `args` come after "--data DIR" on the command line.
  explicit TestHost(const std::filesystem::path& data, std::vector<std::string> args = {}) {
    std::vector<std::string> words = {QUORVEL_TESTHOST_PATH, "--data", data.string()};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::close(in[1]);
      ::close(out[0]);
      ::execv(QUORVEL_TESTHOST_PATH, argv.data());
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

  void send(const Json& request) { send_line(request.dump()); }

  // One line as written, for requests the JSON writer would not make.
  void send_line(std::string line) {
    line += "\n";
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

  // The exit status once the host has ended, or none when it is still running after `limit`.
  std::optional<int> wait_exit(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        waited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(5ms);
    }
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

}  // namespace testhost_process
