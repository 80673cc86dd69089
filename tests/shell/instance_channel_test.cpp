#include "shell/instance_channel.hpp"
#include "shell/instance_server.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using shell::instance::Answer;

class InstanceChannel : public ::testing::Test {
 protected:
  fs::path root;
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "quorvel-instance-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path folder(const std::string& name, mode_t mode) {
    fs::path p = root / name;
    fs::create_directories(p);
    chmod(p.c_str(), mode);
    return p;
  }
};

TEST_F(InstanceChannel, SocketLivesInAPrivateRuntimeFolder) {
  const fs::path data = folder("data", 0700);
  const fs::path runtime = folder("run", 0700);
  const fs::path shared = folder("shared", 0777);
  fs::create_directory_symlink(runtime, root / "link");

  const fs::path in_runtime = shell::instance::socket_path(data, runtime.c_str());
  EXPECT_EQ(in_runtime.parent_path(), runtime);
  EXPECT_EQ(in_runtime.filename().string().rfind("quorvel-", 0), 0u);
  // Another data folder has a socket of its own; the same folder spelled otherwise does not.
  EXPECT_NE(shell::instance::socket_path(root / "other", runtime.c_str()), in_runtime);
  EXPECT_EQ(shell::instance::socket_path(root / "run" / ".." / "data", runtime.c_str()), in_runtime);

  for (const char* unusable : {(const char*)nullptr, "", "relative/run", shared.c_str(), (root / "link").c_str(),
                               (root / "missing").c_str()}) {
    SCOPED_TRACE(unusable ? unusable : "(unset)");
    EXPECT_EQ(shell::instance::socket_path(data, unusable), data / "instance.sock");
  }
}

// The instance's server, answering from a thread of its own as the main loop does; adds each
// request to `seen`.
class Server {
 public:
  explicit Server(const fs::path& path, std::vector<std::string>* seen = nullptr,
                  shell::instance::ServerLimits limits = {})
      : seen_(seen) {
    std::string error;
    int fd = shell::instance::listen_at(path, error);
    EXPECT_GE(fd, 0) << error;
    answering_ = std::thread([this] {
      std::unique_lock lock(mutex_);
      for (;;) {
        woken_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (queue_.empty()) return;
        auto [request, reply] = std::move(queue_.front());
        queue_.pop_front();
        if (seen_) seen_->push_back(request);
        if (request == "paste-next")
          reply(shell::instance::Reply{Answer::Refused, "nothing to paste\nsecond line"});
        else
          reply(shell::instance::Reply{request == "toggle-popup" || request == "present" ? Answer::Done : Answer::Unknown, {}});
      }
    });
    server_.emplace(fd, [this](std::string request, shell::instance::Respond reply) {
      std::lock_guard lock(mutex_);
      queue_.emplace_back(std::move(request), std::move(reply));
      woken_.notify_one();
    }, limits);
  }
  ~Server() {
    server_.reset();
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
      woken_.notify_one();
    }
    answering_.join();
  }

 private:
  std::vector<std::string>* seen_;
  std::mutex mutex_;
  std::condition_variable woken_;
  std::deque<std::pair<std::string, shell::instance::Respond>> queue_;
  bool stop_ = false;
  std::thread answering_;
  std::optional<shell::instance::Server> server_;
};

// A raw client of the socket at `path`: connected, sends what it is given.
class Client {
 public:
  explicit Client(const fs::path& path) : fd_(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~Client() { close(fd_); }
  bool connected() const { return connected_; }
  bool send(std::string_view text) { return write(fd_, text.data(), text.size()) == ssize_t(text.size()); }
  void end_sending() { shutdown(fd_, SHUT_WR); }
  // Whether the instance closed the connection within `wait` (reading what it answered).
  bool dropped_within(std::chrono::milliseconds wait, std::string* answer = nullptr) {
    const auto end = std::chrono::steady_clock::now() + wait;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0) return false;
      char buf[64];
      ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) return true;
      if (answer) answer->append(buf, std::size_t(n));
    }
  }

 private:
  int fd_;
  bool connected_ = false;
};

TEST_F(InstanceChannel, RequestsAreAnswered) {
  const fs::path path = folder("run", 0700) / "quorvel-test.sock";
  EXPECT_EQ(shell::instance::send_request(path, "present"), Answer::NoAnswer);  // nobody listens
  std::vector<std::string> seen;
  {
    Server server(path, &seen);
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);  // only the user may connect
    EXPECT_EQ(shell::instance::send_request(path, "toggle-popup"), Answer::Done);
    EXPECT_EQ(shell::instance::send_request(path, "paste-everything"), Answer::Unknown);
    // A refusal carries its reason, one line of it.
    std::string reason;
    EXPECT_EQ(shell::instance::send_request(path, "paste-next", &reason), Answer::Refused);
    EXPECT_EQ(reason, "nothing to paste");
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"toggle-popup", "paste-everything", "paste-next"}));
}

// An instance that took the request but is too busy to answer may still carry it out: the
// sender must not take it for one that nobody heard (and send a toggle twice).
TEST_F(InstanceChannel, ADeliveredRequestWithoutAnswerIsLost) {
  const fs::path path = folder("run", 0700) / "quorvel-test.sock";
  std::string error;
  const int fd = shell::instance::listen_at(path, error);  // listens, never answers
  ASSERT_GE(fd, 0) << error;
  EXPECT_EQ(shell::instance::send_request(path, "toggle-popup"), Answer::Lost);
  close(fd);
  EXPECT_EQ(shell::instance::send_request(path, "toggle-popup"), Answer::NoAnswer);
}

TEST_F(InstanceChannel, AStaleSocketIsReplaced) {
  const fs::path path = folder("run", 0700) / "quorvel-test.sock";
  { Server first(path); }  // ends without removing its socket, as a killed instance does
  ASSERT_TRUE(fs::is_socket(path));
  Server second(path);
  EXPECT_EQ(shell::instance::send_request(path, "present"), Answer::Done);
}

TEST_F(InstanceChannel, ADeepDataFolderStillWorks) {
  // Deeper than a socket address holds (107 bytes).
  fs::path deep = root;
  for (int i = 0; i < 8; ++i) deep /= "a-rather-long-folder-name";
  fs::create_directories(deep);
  const fs::path path = shell::instance::socket_path(deep, nullptr);
  ASSERT_GT(path.string().size(), 108u);
  Server server(path);
  EXPECT_TRUE(fs::is_socket(path));
  EXPECT_EQ(shell::instance::send_request(path, "toggle-popup"), Answer::Done);
}

// Clients that trickle, idle or send too much are dropped after their own time and hold up
// nobody: a request made meanwhile is answered (send_request gives up after 3 s).
TEST_F(InstanceChannel, SlowAndIdleClientsDelayNoOtherRequest) {
  const fs::path path = folder("run", 0700) / "quorvel-test.sock";
  std::vector<std::string> seen;
  Server server(path, &seen, {std::chrono::milliseconds(500), 32});

  std::vector<std::unique_ptr<Client>> idle;
  for (int i = 0; i < 200; ++i) {
    idle.push_back(std::make_unique<Client>(path));
    ASSERT_TRUE(idle.back()->connected()) << "client " << i;
  }
  Client trickling(path);
  ASSERT_TRUE(trickling.connected());
  ASSERT_TRUE(trickling.send("tog"));
  EXPECT_EQ(shell::instance::send_request(path, "toggle-popup"), Answer::Done);
  EXPECT_EQ(shell::instance::send_request(path, "paste-everything"), Answer::Unknown);

  // The trickling one is dropped unanswered once its time is up, and so is the last idle one.
  std::string answer;
  EXPECT_TRUE(trickling.dropped_within(std::chrono::seconds(5), &answer));
  EXPECT_EQ(answer, "");
  EXPECT_TRUE(idle.back()->dropped_within(std::chrono::seconds(5)));
  EXPECT_EQ(seen, (std::vector<std::string>{"toggle-popup", "paste-everything"}));
}

TEST_F(InstanceChannel, BadRequestsAreDroppedUnanswered) {
  const fs::path path = folder("run", 0700) / "quorvel-test.sock";
  std::vector<std::string> seen;
  Server server(path, &seen);
  const std::string longest(shell::instance::kMaxRequest, 'x');
  struct Case {
    const char* what;
    std::string text;
    bool then_end;
    const char* answer;
  } cases[] = {
      {"the longest request", longest + "\n", false, "unknown\n"},
      {"one byte more", longest + "x\n", false, ""},
      {"no newline, then the end", "toggle-popup", true, ""},
      {"no newline, then nothing", "toggle-popup", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Client client(path);
    ASSERT_TRUE(client.send(c.text));
    if (c.then_end) client.end_sending();
    std::string answer;
    EXPECT_TRUE(client.dropped_within(std::chrono::seconds(5), &answer));
    EXPECT_EQ(answer, c.answer);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{longest}));
}

}  // namespace
