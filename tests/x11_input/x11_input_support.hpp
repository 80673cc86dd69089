#pragma once
// X clients for the input tests: xdotool and xclip commands, and a child whose output lines
// are read with a time limit.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace x11input {

#define SKIP_WITHOUT_X_TOOLS()                                                                  \
  do {                                                                                          \
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY"))                                    \
      GTEST_SKIP() << "DISPLAY is not set: X11 input tests need an X server";                   \
    if (std::system("command -v xdotool >/dev/null && command -v xclip >/dev/null") != 0)       \
      GTEST_SKIP() << "xdotool and xclip are needed";                                           \
  } while (0)

// Runs a shell command; its exit status.
int sh(const std::string& command);
// True once pred holds, polling every 5 ms; false after limit.
bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(5));

// Runs a command of the shell when the scope ends, however it ends (key state put back).
class OnExit {
 public:
  explicit OnExit(std::string command) : command_(std::move(command)) {}
  ~OnExit() {
    if (!command_.empty()) (void)sh(command_);
  }
  OnExit(const OnExit&) = delete;
  OnExit& operator=(const OnExit&) = delete;

 private:
  std::string command_;
};

// Takes the CLIPBOARD from whoever owns it and lets it go, so that a backgrounded xclip ends.
void release_clipboard();

// A child process whose standard output is read line by line; killed on destruction.
class Child {
 public:
  explicit Child(const std::vector<std::string>& argv);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // The next output line, none when none came within limit.
  std::optional<std::string> line(std::chrono::milliseconds limit = std::chrono::seconds(5));
  // Lines until one starts with prefix (that one returned), none on time-out.
  std::optional<std::string> line_starting(const std::string& prefix,
                                           std::chrono::milliseconds limit = std::chrono::seconds(5));

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string buffer_;
};

}  // namespace x11input
