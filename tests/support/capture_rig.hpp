#pragma once
// The capture pipeline on a real clipboard for benchmarks: a pasteboard, a store in a
// temporary folder and the watcher thread; and the time from another program's copy to its
// stored row.
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "clipboard/watcher.hpp"
#include "database/store.hpp"
#include "platform/pasteboard.hpp"
#include "support/x11_clients.hpp"
#include "util/clock.hpp"
#include "util/result.hpp"

namespace benchsupport {

using Clock = std::chrono::steady_clock;

inline double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

inline double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

// Counts stored clips: clips-changed is sent right after each insert.
class StoreSinks final : public clipboard::CaptureSinks {
 public:
  void emit(std::string_view event) override {
    if (event == "clips-changed") {
      stored_at.store(Clock::now().time_since_epoch().count());
      ++stored;
    }
  }
  void announce_copy(database::DbLock&, const std::string&, const std::string&) override {}
  std::optional<std::string> announce_image(const clipboard::ClipboardImage&) override { return std::nullopt; }
  void image_saved(database::DbLock&, const clipboard::ClipboardImage&, const std::optional<std::string>&) override {}
  void handle_new_copy(const std::string&) override {}

  std::atomic<int> stored{0};
  std::atomic<Clock::rep> stored_at{0};
};

struct Rig {
  using Open = std::function<util::Result<std::unique_ptr<platform::Pasteboard>>()>;

  std::filesystem::path dir;
  std::unique_ptr<platform::Pasteboard> pb;
  std::optional<database::DbState> db;
  StoreSinks sinks;
  clipboard::CaptureState capture;
  std::optional<clipboard::Watcher> watcher;
  std::atomic<bool> stop{false};
  std::atomic<bool> started{false};
  std::thread thread;
  std::string error;

  explicit Rig(const Open& open) {
    char tmpl[] = "/tmp/quorvel-bench-capture-XXXXXX";
    dir = mkdtemp(tmpl);
    auto opened = open();
    if (!opened) {
      error = opened.error();
      return;
    }
    pb = std::move(*opened);
    auto conn = database::open_database({dir / "data", dir / "tmp"});
    if (auto* failure = std::get_if<database::StartupFailure>(&conn)) {
      error = failure->text();
      return;
    }
    db.emplace(std::get<database::Connection>(std::move(conn)));
    watcher.emplace(clipboard::WatcherDeps{*pb, *db, sinks, util::system_clock(), capture});
    thread = std::thread([this] {
      watcher->start();
      started = true;
      while (!stop) watcher->poll_once();
    });
    x11test::wait_until([this] { return started.load(); });
  }
  ~Rig() {
    stop = true;
    if (thread.joinable()) thread.join();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// One copy: milliseconds from starting the copying program, and from the clipboard's change
// (when seen), to the stored row.
struct CopyTime {
  double from_spawn = 0;
  std::optional<double> from_owner;
  Clock::duration total{};
};

// Starts a copy with `start` (which gives the copying process, kept until `keep` is replaced)
// and waits up to `limit` for its row; none when it was not stored.
template <class Start, class Keep>
std::optional<CopyTime> time_copy(Rig& rig, Start start, Keep& keep, std::chrono::milliseconds limit) {
  const int stored_before = rig.sinks.stored.load();
  const auto count_before = rig.pb->change_count();
  const auto t0 = Clock::now();
  auto copy = start();
  Clock::time_point owner_at{};
  const bool stored = x11test::wait_until(
      [&] {
        if (owner_at == Clock::time_point{} && rig.pb->change_count() != count_before) owner_at = Clock::now();
        return rig.sinks.stored.load() > stored_before;
      },
      limit, std::chrono::microseconds(200));
  if (!stored) return std::nullopt;
  const Clock::time_point at{Clock::duration{rig.sinks.stored_at.load()}};
  CopyTime t;
  t.from_spawn = ms(at - t0);
  if (owner_at != Clock::time_point{}) t.from_owner = ms(at - owner_at);
  t.total = at - t0;
  keep = std::move(copy);
  return t;
}

}  // namespace benchsupport
