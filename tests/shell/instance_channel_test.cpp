#include "shell/instance_channel.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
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

// Serves requests on a thread until destroyed; adds each to `seen`.
class Server {
 public:
  explicit Server(const fs::path& path, std::vector<std::string>* seen = nullptr) : seen_(seen) {
    std::string error;
    fd_ = shell::instance::listen_at(path, error);
    EXPECT_GE(fd_, 0) << error;
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 20) > 0)
          shell::instance::serve_one(fd_, [this](std::string_view r) {
            if (seen_) seen_->emplace_back(r);
            if (r == "paste-next") return shell::instance::Reply{Answer::Refused, "nothing to paste\nsecond line"};
            return shell::instance::Reply{r == "toggle-popup" || r == "present" ? Answer::Done : Answer::Unknown, {}};
          });
      }
    });
  }
  ~Server() {
    stop_ = true;
    thread_.join();
    if (fd_ >= 0) close(fd_);
  }
 private:
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::vector<std::string>* seen_;
  std::thread thread_;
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

}  // namespace
