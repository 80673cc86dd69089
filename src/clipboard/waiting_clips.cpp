#include "clipboard/waiting_clips.hpp"

#include <utility>

#include "database/clips.hpp"
#include "database/wal.hpp"

namespace clipboard {

void WaitingClips::push(WaitingClip clip) {
  bytes_ += weight(clip);
  clips_.push_back(std::move(clip));
  while (!clips_.empty() && bytes_ > bound_) {
    bytes_ -= weight(clips_.front());
    clips_.pop_front();
    ++dropped_;
  }
}

bool WaitingClips::store(database::DbLock& lock, const std::function<void(std::int64_t, WaitingClip&)>& stored,
                         std::string& error, int& code) {
  while (!clips_.empty()) {
    WaitingClip& next = clips_.front();
    if (auto saved = database::save_clip(lock, next.content, next.category); !saved) {
      error = saved.error();
      code = database::last_error_code(lock);
      return false;
    }
    WaitingClip clip = std::move(next);
    bytes_ -= weight(clip);
    clips_.pop_front();
    if (stored) stored(database::last_insert_rowid(lock), clip);
  }
  return true;
}

}  // namespace clipboard
