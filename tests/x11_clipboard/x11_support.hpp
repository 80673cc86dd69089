#pragma once
// Helpers for the clipboard tests: other X clients (xclip, a scripted owner, a requestor
// that gives up), PNG fixtures, and waiting for a condition.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace x11test {

using Bytes = std::vector<unsigned char>;

// Skips the current test when no display is set.
#define SKIP_WITHOUT_DISPLAY()                                                       \
  do {                                                                               \
    if (std::getenv("DISPLAY") == nullptr || *std::getenv("DISPLAY") == '\0') {      \
      GTEST_SKIP() << "DISPLAY is not set: X11 clipboard tests need an X server";    \
    }                                                                                \
  } while (0)

// True once pred holds, polling every 5 ms; false after limit.
bool wait_until(const std::function<bool()>& pred,
                std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

std::string temp_path(const std::string& stem);
void write_file(const std::string& path, const Bytes& bytes);
Bytes read_file(const std::string& path);

// A PNG of width x height pixels; noise makes it incompressible (about 4 bytes per pixel).
Bytes make_png(unsigned width, unsigned height, unsigned seed, bool noise = false);

// A child process; killed and reaped on destruction.
class Process {
 public:
  // stdin_path / stdout_path: files, or empty for /dev/null.
  Process(const std::vector<std::string>& argv, const std::string& stdin_path = {},
          const std::string& stdout_path = {});
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  // Exit status once the process ends, -1 when it is still running after limit (then killed).
  int wait(std::chrono::milliseconds limit = std::chrono::milliseconds(15000));
  bool running();

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// `xclip -selection clipboard -o [-t target]`; the output, or none when xclip failed.
std::optional<Bytes> xclip_out(const std::string& target = {});
// Starts xclip in the foreground owning the clipboard with bytes under target.
std::unique_ptr<Process> xclip_in(const Bytes& bytes, const std::string& target = {});

// An X client of its own that owns CLIPBOARD and answers as scripted.
class ScriptedOwner {
 public:
  enum class Mode { Serve, Ignore, StallIncr };
  ScriptedOwner(std::map<std::string, std::string> offers, Mode mode);
  ~ScriptedOwner();
  bool owns() const { return owning_; }

 private:
  void run();
  std::map<std::string, std::string> offers_;
  Mode mode_;
  std::atomic<bool> owning_{false};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Asks the clipboard owner for target, and once the answer says INCR, disconnects without
// taking any chunk. Returns whether the answer was INCR.
bool request_and_abandon_incr(const std::string& target);

}  // namespace x11test
