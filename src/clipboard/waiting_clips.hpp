#pragma once
// Captured clips that could not be written yet (full disk, read-only file, I/O error). They
// wait in memory, oldest first, within a byte bound (past it the oldest go first, counted),
// and are written in order as soon as a write succeeds again.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>

#include "clipboard/waiting_file.hpp"
#include "database/db_state.hpp"

namespace clipboard {

class WaitingClips {
 public:
  static constexpr std::size_t kDefaultBound = 64u * 1024 * 1024;
  explicit WaitingClips(std::size_t bound = kDefaultBound) : bound_(bound) {}

  // From now on the queue is kept in `file` as well (waiting_file.hpp), after the clips that
  // file holds were put first in it, oldest first.
  void keep_in(std::filesystem::path file);

  // Appends; the oldest clips (this one too, when it alone is over the bound) are let go
  // until the rest fit.
  void push(WaitingClip clip);

  // Writes the waiting clips in order under `lock` until one fails. `stored` runs for each
  // stored clip with its new row id. False, with the database's error text and code, when a
  // clip is still waiting.
  bool store(database::DbLock& lock, const std::function<void(std::int64_t, WaitingClip&)>& stored,
             std::string& error, int& code);

  bool empty() const { return clips_.empty(); }
  std::size_t size() const { return clips_.size(); }
  std::size_t bytes() const { return bytes_; }
  std::size_t dropped() const { return dropped_; }
  // After everything was stored, the count of clips let go starts again.
  void reset_dropped() { dropped_ = 0; }

 private:
  void trim();  // the oldest let go until the rest fit the bound
  static std::size_t weight(const WaitingClip& c) { return c.content.size() + c.category.size(); }
  void save();
  std::size_t bound_;
  std::filesystem::path file_;
  std::string save_failure_;
  std::deque<WaitingClip> clips_;
  std::size_t bytes_ = 0;
  std::size_t dropped_ = 0;
};

}  // namespace clipboard
