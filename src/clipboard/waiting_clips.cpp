#include "clipboard/waiting_clips.hpp"

#include <cstdio>
#include <utility>

#include "database/clips.hpp"
#include "database/wal.hpp"

namespace clipboard {

void WaitingClips::keep_in(std::filesystem::path file) {
  file_ = std::move(file);
  std::deque<WaitingClip> earlier = read_waiting_file(file_, bound_);
  for (auto it = clips_.begin(); it != clips_.end(); ++it) earlier.push_back(std::move(*it));
  clips_.clear();
  bytes_ = 0;
  for (auto& clip : earlier) {
    bytes_ += weight(clip);
    clips_.push_back(std::move(clip));
  }
  trim();
  save();
}

void WaitingClips::save() {
  if (file_.empty()) return;
  std::string why = write_waiting_file(file_, clips_);
  // Once a reason, while it stays (a full disk refuses this file too).
  if (!why.empty() && why != save_failure_)
    std::fprintf(stderr, "[quorvel] the clips that wait could not be kept on disk: %s\n", why.c_str());
  save_failure_ = std::move(why);
}

void WaitingClips::trim() {
  while (!clips_.empty() && bytes_ > bound_) {
    bytes_ -= weight(clips_.front());
    clips_.pop_front();
    ++dropped_;
  }
}

void WaitingClips::push(WaitingClip clip) {
  bytes_ += weight(clip);
  clips_.push_back(std::move(clip));
  trim();
  save();
}

bool WaitingClips::store(database::DbLock& lock, const std::function<void(std::int64_t, WaitingClip&)>& stored,
                         std::string& error, int& code) {
  bool any = false;
  while (!clips_.empty()) {
    WaitingClip& next = clips_.front();
    if (auto saved = database::save_clip(lock, next.content, next.category); !saved) {
      error = saved.error();
      code = database::last_error_code(lock);
      if (any) save();
      return false;
    }
    any = true;
    WaitingClip clip = std::move(next);
    bytes_ -= weight(clip);
    clips_.pop_front();
    if (stored) stored(database::last_insert_rowid(lock), clip);
  }
  if (any) save();
  return true;
}

}  // namespace clipboard
