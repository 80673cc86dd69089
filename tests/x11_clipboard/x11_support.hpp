#pragma once
// Helpers for the clipboard tests: a scripted owner, a requestor that gives up, PNG
// fixtures, and the skip without a display.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/x11_clients.hpp"

namespace x11test {

// Skips the current test when no display is set.
#define SKIP_WITHOUT_DISPLAY()                                                       \
  do {                                                                               \
    if (std::getenv("DISPLAY") == nullptr || *std::getenv("DISPLAY") == '\0') {      \
      GTEST_SKIP() << "DISPLAY is not set: X11 clipboard tests need an X server";    \
    }                                                                                \
  } while (0)

// A PNG of width x height pixels; noise makes it incompressible (about 4 bytes per pixel).
Bytes make_png(unsigned width, unsigned height, unsigned seed, bool noise = false);

// An X client of its own that owns CLIPBOARD and answers as scripted.
class ScriptedOwner {
 public:
  enum class Mode { Serve, Ignore, StallIncr };
  // How one target is answered.
  struct Answer {
    Answer(std::string v = {}, std::string t = {}, std::uint8_t f = 8, std::chrono::milliseconds d = {})
        : value(std::move(v)), type(std::move(t)), format(f), delay(d) {}
    std::string value;
    std::string type;  // the type the value is sent as; empty: the target itself
    std::uint8_t format;
    // Answered this much later (the owner does nothing else meanwhile); kNever: not at all.
    std::chrono::milliseconds delay;
  };
  static constexpr std::chrono::milliseconds kNever{-1};

  ScriptedOwner(std::map<std::string, std::string> offers, Mode mode);
  explicit ScriptedOwner(std::map<std::string, Answer> answers);
  ~ScriptedOwner();
  bool owns() const { return owning_; }
  // Conversion requests for target so far (each one a transfer of its value).
  int requests(const std::string& target) const;

 private:
  void run();
  std::map<std::string, Answer> offers_;
  Mode mode_;
  std::atomic<bool> owning_{false};
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::map<std::string, int> requests_;
  std::thread thread_;
};

// Asks the clipboard owner for target, and once the answer says INCR, disconnects without
// taking any chunk. Returns whether the answer was INCR.
bool request_and_abandon_incr(const std::string& target);

}  // namespace x11test
