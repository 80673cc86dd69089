/*
 * Stands in for the self-updater with scripted behaviour. check hands out queued answers in order
 * and keeps repeating the last one. download_and_install records the version, replays a fixed list
 * of progress chunks, calls done and then returns a preset result. Counters and the
 * installed-version list let tests see how often each method ran. Hooks run outside the lock, so
 * they can block or call back into the module. Offered updates get the fake itself as their
 * source, so it must be held by a shared_ptr.
 */
#pragma once
// A scripted self-updater: check answers taken in order (the last one repeats), a chunk list
// and an install result, with hooks that run inside check and install.
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "updates/self_updater.hpp"

namespace updates::testing {

using CheckAnswer = util::Result<std::optional<Update>>;

// Every fake release reports the same current version, download location and signature; only the
// version and the notes vary between releases.
inline Update release(std::string version, std::optional<std::string> notes = "Fixes") {
  return Update{std::move(version), "2.2.0", std::move(notes), "https://example.invalid/a.tgz",
                "sig", nullptr};
}
inline CheckAnswer offers(std::string version) { return std::optional<Update>(release(version)); }
inline CheckAnswer nothing() { return std::optional<Update>(); }
inline CheckAnswer fails(std::string text) { return util::err(std::move(text)); }

class FakeUpdater final : public SelfUpdater {
 public:
  // The answer and the hook are copied under the lock and used after it is released, so a hook may
  // block or trigger another check without deadlocking on mutex_.
  CheckAnswer check() override {
    std::function<void()> hook;
    CheckAnswer answer = nothing();
    {
      std::lock_guard lock(mutex_);
      ++check_calls;
      if (!answers.empty()) {
        answer = answers.front();
        // The last answer is never popped, so it is returned again for every later check.
        if (answers.size() > 1) answers.pop_front();
      }
      hook = during_check;
    }
    if (hook) hook();
    // Only an offered update gets its source set. shared_from_this requires the fake to be owned
    // by a shared_ptr, as the fixture's is.
    if (answer.ok() && *answer) answer->value().source = shared_from_this();
    return answer;
  }

  util::Result<void> download_and_install(const Update& update, const ChunkFn& on_chunk,
                                          const DoneFn& on_done) override {
    {
      std::lock_guard lock(mutex_);
      ++install_calls;
      installed_versions.push_back(update.version);
    }
    if (during_install) during_install();
    // Each pair is a chunk length and an optional total, passed on exactly as listed; any running
    // sum is left to the receiver.
    for (const auto& [length, total] : chunks) on_chunk(length, total);
    on_done();
    return install_result;
  }

  std::mutex mutex_;
  // Starts with one nothing() so that an unscripted fake finds no update, and finds none again on
  // every check.
  std::deque<CheckAnswer> answers{nothing()};
  std::function<void()> during_check;
  std::function<void()> during_install;
  std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> chunks;
  util::Result<void> install_result;
  int check_calls = 0;
  int install_calls = 0;
  std::vector<std::string> installed_versions;
};

}  // namespace updates::testing
