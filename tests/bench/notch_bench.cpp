// The queries behind the notch island's timers and snapshot on a store of 100,000 clips,
// with none or 500 image clips of 2 MB (spread over the history, or the newest).
// Run: build/tests/bench/bench_notch_bench
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <variant>

#include "app/app_state.hpp"
#include "database/store.hpp"
#include "notch/data_commands.hpp"
#include "platform/sim/manual_clock.hpp"
#include "shell/sim/sim_app.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kClips = 100'000;
constexpr std::int64_t kImageChars = 2 * 1024 * 1024;

struct Fixture {
  fs::path dir;
  platform::sim::ManualClock clock{std::chrono::system_clock::now()};
  std::unique_ptr<database::DbState> db;
  std::unique_ptr<shell::sim::SimApp> app;
  ~Fixture() {
    app.reset();
    db.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// 1,000 clips carry a timer far in the future (none runs out while measuring), the soonest on
// the oldest clips (each position then counts nearly the whole table) or, with `recent_timers`,
// on the newest; one in 20,000 is pinned, creation times are 86 s apart up to now; images are
// 2 MB data URLs.
Fixture& fixture(std::int64_t images, bool newest, bool recent_timers = false) {
  static std::map<std::tuple<std::int64_t, bool, bool>, std::unique_ptr<Fixture>> made;
  auto& slot = made[{images, newest, recent_timers}];
  if (slot) return *slot;
  slot = std::make_unique<Fixture>();
  std::string tmpl = (fs::temp_directory_path() / "quorvel-notch-bench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  slot->dir = tmpl;
  auto opened = database::open_database({slot->dir / "data", slot->dir / "none"}, slot->clock);
  if (auto* f = std::get_if<database::StartupFailure>(&opened)) throw std::runtime_error(f->text());
  slot->db = std::make_unique<database::DbState>(std::move(std::get<database::Connection>(opened)));
  slot->app = std::make_unique<shell::sim::SimApp>(shell::AppConfig{}, platform::Platform{}, slot->clock);

  const std::string n = std::to_string(kClips);
  const std::string image_rows =
      images == 0 ? "0" : newest ? "i > " + std::to_string(kClips - images) : "i % " + std::to_string(kClips / images) + " = 0";
  const std::int64_t now = slot->clock.wall_seconds();
  const std::string sql =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + n + ")"
      " INSERT INTO clips (content, category, created_at, pinned, expires_at) SELECT"
      " CASE WHEN " + image_rows + " THEN 'data:image/png;base64,' || replace(hex(zeroblob(" +
      std::to_string(kImageChars / 2) + ")), '0', 'A') ELSE 'notch clip ' || i || ' ' || hex(randomblob(40)) END,"
      " CASE WHEN " + image_rows + " THEN 'image' ELSE 'text' END,"
      " datetime(" + std::to_string(now) + " - (" + n + " - i) * 86, 'unixepoch'),"
      " i % 20000 = 0,"
      " CASE WHEN i % 100 = 7 OR (" + image_rows + ") AND i % 2 = 0 THEN " + std::to_string(now + 2 * kClips) +
      (recent_timers ? " - i" : " + i") + " ELSE NULL END FROM n";
  auto lock = slot->db->lock();
  for (const std::string& step : {std::string("BEGIN"), sql, std::string("COMMIT")})
    if (auto r = database::exec(lock, step.c_str()); !r) throw std::runtime_error(r.error());
  return *slot;
}

void BM_NotchTimers(benchmark::State& st) {
  auto& f = fixture(st.range(0), st.range(1) != 0, st.range(2) != 0);
  for (auto _ : st) {
    auto timers = notch::get_notch_timers(*f.app, *f.db);
    if (!timers || timers->size() != 8) st.SkipWithError("timers failed");
    benchmark::DoNotOptimize(timers);
  }
}

void BM_NotchSnapshot(benchmark::State& st) {
  auto& f = fixture(st.range(0), st.range(1) != 0);
  for (auto _ : st) {
    auto snapshot = notch::get_notch_snapshot(*f.db, app::capture_state(*f.app));
    if (!snapshot || (*snapshot)["total"] != kClips || (*snapshot)["recents"].size() != 4)
      st.SkipWithError("snapshot failed");
    benchmark::DoNotOptimize(snapshot);
  }
}

}  // namespace

// Arguments: image clips among the 100,000; whether they are the newest; (timers) whether the
// soonest timers are on the newest clips.
BENCHMARK(BM_NotchTimers)
    ->Args({0, 0, 0})
    ->Args({500, 0, 0})
    ->Args({500, 1, 0})
    ->Args({0, 0, 1})
    ->Args({500, 1, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NotchSnapshot)->Args({0, 0})->Args({500, 0})->Args({500, 1})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
