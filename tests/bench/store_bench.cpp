// Clip store at scale: lists, purge and statistics on a store of 100,000 clips, with and
// without 500 image clips of 2 MB each. Run: build/tests/bench/bench_store_bench
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>

#include "database/store.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kClips = 100'000;
// Counted in characters: hex(zeroblob(1,048,576)) gives 2,097,152 '0's, which replace() turns into
// 'A's after the data-URL prefix.
constexpr std::int64_t kImageBytes = 2 * 1024 * 1024;

struct Store {
  fs::path dir;
  std::unique_ptr<database::DbState> state;
  // The database is closed before its folder is removed.
  ~Store() {
    state.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

void exec_or_throw(database::DbLock& lock, const std::string& sql) {
  if (auto r = database::exec(lock, sql.c_str()); !r) throw std::runtime_error(r.error() + " in: " + sql);
}

// Text clips of 60-160 bytes over the last 100 days, 20 pinned, 1,000 with a future timer;
// `images` of them are 2 MB image data URLs, spread evenly or (`newest`) the most recent.
Store& store(std::int64_t images, bool newest = false) {
  // Stores are cached per (images, newest) for the life of the process, so benchmarks with the
  // same arguments share one store.
  static std::map<std::pair<std::int64_t, bool>, std::unique_ptr<Store>> stores;
  auto& slot = stores[{images, newest}];
  if (slot) return *slot;
  slot = std::make_unique<Store>();
  std::string tmpl = (fs::temp_directory_path() / "quorvel-bench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  slot->dir = tmpl;
  auto opened = database::open_database({slot->dir / "data", slot->dir / "none"});
  if (auto* f = std::get_if<database::StartupFailure>(&opened)) throw std::runtime_error(f->text());
  slot->state = std::make_unique<database::DbState>(std::move(std::get<database::Connection>(opened)));

  auto lock = slot->state->lock();
  const std::int64_t now = lock.clock().wall_seconds();
  // Example: 500 images give every = 200, so rows 200, 400, … 100,000 are images. With 0 images,
  // every = 100,001, so no row i in 1..100,000 qualifies.
  const std::int64_t every = images > 0 ? kClips / images : kClips + 1;
  // For newest with 500 images: i > 99,500, the last 500 rows.
  const std::string is_image = newest ? "i > " + std::to_string(kClips - images) : "i % " + std::to_string(every) + " = 0";
  // One transaction, so the 100,000 inserts commit once.
  exec_or_throw(lock, "BEGIN");
  // Rows are 86 s apart, ending at now, about 99.5 days in all. Every 5,000th row is pinned (20
  // rows) and every 100th gets a timer ten years ahead (1,000 rows). Text clips are "clip i " plus
  // 50–149 hex characters, and i % 5 picks link, code or text.
  exec_or_throw(lock,
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kClips) +
                    ") INSERT INTO clips (content, category, created_at, pinned, expires_at) SELECT"
                    " CASE WHEN " + is_image +
                    "   THEN 'data:image/png;base64,' || replace(hex(zeroblob(" + std::to_string(kImageBytes / 2) +
                    ")), '0', 'A')"
                    "   ELSE 'clip ' || i || ' ' || substr(hex(randomblob(80)), 1, 50 + abs(random()) % 100) END,"
                    " CASE WHEN " + is_image + " THEN 'image'"
                    "   ELSE (CASE i % 5 WHEN 0 THEN 'link' WHEN 1 THEN 'code' ELSE 'text' END) END,"
                    " datetime(" + std::to_string(now) + " - (100000 - i) * 86, 'unixepoch'),"
                    " CASE WHEN i % 5000 = 0 THEN 1 ELSE 0 END,"
                    " CASE WHEN i % 100 = 0 THEN " + std::to_string(now + 10 * 365 * 86400) + " ELSE NULL END"
                    " FROM n");
  exec_or_throw(lock, "COMMIT");
  return *slot;
}

template <class List>
void run_list(benchmark::State& st, List list) {
  auto& s = store(st.range(0), st.range(1) != 0);
  for (auto _ : st) {
    auto lock = s.state->lock();
    auto rows = list(lock);
    // Each list must return 2,000 rows; an error or any other count marks the run as skipped.
    if (!rows || rows->size() != 2000) st.SkipWithError("list failed");
    benchmark::DoNotOptimize(rows);
  }
}

void BM_GetAllClips(benchmark::State& st) { run_list(st, database::get_all_clips); }

void BM_GetClipsByCategory(benchmark::State& st) {
  run_list(st, [](database::DbLock& lock) { return database::get_clips_by_category(lock, "text"); });
}

void BM_PurgeExpired(benchmark::State& st) {
  // All timers are ten years away, so nothing is purged and each iteration measures the same
  // unchanged store.
  auto& s = store(st.range(0));
  for (auto _ : st) {
    auto lock = s.state->lock();
    database::purge_expired_clips(lock);
  }
}

void BM_ClipStats(benchmark::State& st) {
  auto& s = store(st.range(0));
  for (auto _ : st) {
    auto lock = s.state->lock();
    auto stats = database::clip_stats(lock);
    // Checks that the statistics count all 100,000 rows.
    if (stats.total != kClips) st.SkipWithError("stats failed");
    benchmark::DoNotOptimize(stats);
  }
}

}  // namespace

// Arguments: number of 2 MB image clips in the 100,000; for lists, whether they are the newest.
BENCHMARK(BM_GetAllClips)->Args({0, 0})->Args({500, 0})->Args({500, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetClipsByCategory)->Args({0, 0})->Args({500, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PurgeExpired)->Arg(0)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClipStats)->Arg(0)->Arg(500)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
