#pragma once
// Other X clients for clipboard tests and benchmarks: child processes (xclip), temporary
// files, and waiting for a condition. Header-only, no test framework.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace x11test {

using Bytes = std::vector<unsigned char>;

inline Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

// True once pred holds, polling every poll; false after limit.
inline bool wait_until(const std::function<bool()>& pred,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(5000),
                       std::chrono::microseconds poll = std::chrono::milliseconds(5)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(poll);
  }
  return true;
}

inline std::string temp_path(const std::string& stem) {
  static std::atomic<int> n{0};
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir ? dir : "/tmp") + "/quorvel-x11clip-" + std::to_string(getpid()) + "-" +
         std::to_string(n++) + "-" + stem;
}

inline void write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A child process; killed and reaped on destruction.
class Process {
 public:
  // stdin_path / stdout_path: files, or empty for /dev/null.
  explicit Process(const std::vector<std::string>& argv, const std::string& stdin_path = {},
                   const std::string& stdout_path = {}) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, stdin_path.empty() ? "/dev/null" : stdin_path.c_str(),
                                     O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, stdout_path.empty() ? "/dev/null" : stdout_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Process() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (!owned_file_.empty()) std::remove(owned_file_.c_str());
  }
  // A file removed once the process is gone.
  void own_file(std::string path) { owned_file_ = std::move(path); }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // Exit status once the process ends; -1 when it is still running after limit (then killed).
  int wait(std::chrono::milliseconds limit = std::chrono::milliseconds(15000)) {
    if (pid_ <= 0 || reaped_) return -1;
    int status = 0;
    const bool ended = wait_until([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, limit);
    if (!ended) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    reaped_ = true;
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::string owned_file_;
};

// `xclip -selection clipboard -o [-t target]`: the output, or none when xclip failed.
inline std::optional<Bytes> xclip_out(const std::string& target = {}) {
  const std::string out = temp_path("out");
  std::vector<std::string> argv{"xclip", "-selection", "clipboard", "-o"};
  if (!target.empty()) argv.insert(argv.end(), {"-t", target});
  Process p(argv, {}, out);
  const int status = p.wait();
  Bytes bytes = read_file(out);
  std::remove(out.c_str());
  if (status != 0) return std::nullopt;
  return bytes;
}

// Starts xclip in the foreground owning the clipboard with the file's bytes under target.
inline std::unique_ptr<Process> xclip_in_file(const std::string& path, const std::string& target = {}) {
  std::vector<std::string> argv{"xclip", "-quiet", "-selection", "clipboard", "-i"};
  if (!target.empty()) argv.insert(argv.end(), {"-t", target});
  argv.push_back(path);
  return std::make_unique<Process>(argv);
}

// The same with bytes written to a temporary file first, removed with the process.
inline std::unique_ptr<Process> xclip_in(const Bytes& bytes, const std::string& target = {}) {
  const std::string in = temp_path("in");
  write_file(in, bytes);
  auto p = xclip_in_file(in, target);
  p->own_file(in);
  return p;
}

}  // namespace x11test
