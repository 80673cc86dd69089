// Capture on the real X11 clipboard (needs DISPLAY and xclip): latency from another
// application's copy to the stored row, the capture of a 3840x2160 screenshot stage by stage,
// and the watcher's CPU use while the clipboard is idle (QUORVEL_IDLE_SECS, default 60).
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <future>
#include <random>
#include <thread>

#include "clipboard/capture_state.hpp"
#include "clipboard/image_data.hpp"
#include "clipboard/watcher.hpp"
#include "database/store.hpp"
#include "platform/x11/x11_pasteboard.hpp"
#include "support/capture_rig.hpp"
#include "support/x11_clients.hpp"
#include "util/clock.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using x11test::Bytes;

using benchsupport::ms;
using benchsupport::percentile;
using benchsupport::Rig;

Rig* rig = nullptr;

bool ready(benchmark::State& state) {
  if (!rig->error.empty()) state.SkipWithError(("no clipboard: " + rig->error).c_str());
  return rig->error.empty();
}

// Times of copies made by another application until the watcher stored them: from the
// copying program's spawn and from its taking the clipboard.
struct CopyTimes {
  std::vector<double> from_spawn, from_owner;
  std::unique_ptr<x11test::Process> previous;  // the last owner, kept serving until the next copy

  // Starts a copy with `start` and waits up to `limit` for its row; records its times and the
  // iteration time, or says why it failed.
  template <class Start>
  bool measure(benchmark::State& state, Start start, std::chrono::milliseconds limit, const char* failure) {
    const auto t = benchsupport::time_copy(*rig, start, previous, limit);
    if (!t) {
      state.SkipWithError(failure);
      return false;
    }
    from_spawn.push_back(t->from_spawn);
    if (t->from_owner) from_owner.push_back(*t->from_owner);
    state.SetIterationTime(std::chrono::duration<double>(t->total).count());
    return true;
  }
};

// 200 copies of distinct texts by xclip, each at a random point of the watcher's poll.
void BM_CopyToStoredRow(benchmark::State& state) {
  if (!ready(state)) return;
  std::mt19937 rng(42);
  CopyTimes times;
  int n = 0;
  for (auto _ : state) {
    const std::string path = x11test::temp_path("latency");
    x11test::write_file(path, x11test::bytes_of(std::to_string(n++) + " latency probe"));
    const auto copy = [&path] {
      auto p = x11test::xclip_in_file(path);
      p->own_file(path);
      return p;
    };
    if (!times.measure(state, copy, std::chrono::milliseconds(3000), "a copy was not stored within 3 s")) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 100)(rng)));
  }
  state.counters["median_ms"] = percentile(times.from_spawn, 0.5);
  state.counters["p99_ms"] = percentile(times.from_spawn, 0.99);
  state.counters["median_from_owner_ms"] = percentile(times.from_owner, 0.5);
  state.counters["p99_from_owner_ms"] = percentile(times.from_owner, 0.99);
}
BENCHMARK(BM_CopyToStoredRow)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);

// A screenshot-like 3840x2160 image: flat panels, text-like rows and a gradient.
Bytes screenshot_png() {
  const std::uint32_t w = 3840, h = 2160;
  std::vector<unsigned char> rgba(std::size_t{w} * h * 4);
  std::mt19937 rng(3);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      unsigned char* p = &rgba[(std::size_t{y} * w + x) * 4];
      const bool text_row = (y / 18) % 3 == 1 && x % 900 < 700;
      const unsigned char v = text_row && rng() % 3 == 0 ? 30 : static_cast<unsigned char>(230 - (x / 960) * 20);
      p[0] = v, p[1] = v, p[2] = static_cast<unsigned char>(v + y / 40), p[3] = 255;
    }
  }
  auto png = util::encode_png_rgba(w, h, rgba);
  return png ? *png : Bytes{};
}

// What the watcher does for a new screenshot, without the poll wait: read it from another
// application over X, decode, fingerprint, encode the PNG data URL (the fast encoding, as the
// watcher stores it first), insert.
void BM_Screenshot4kCapture(benchmark::State& state) {
  if (!ready(state)) return;
  // QUORVEL_SCREENSHOT=file.png offers that file instead (the owner's own encoding).
  const char* file = std::getenv("QUORVEL_SCREENSHOT");
  const Bytes png = file ? x11test::read_file(file) : screenshot_png();
  rig->capture.CLIPBOARD_PAUSED = true;  // the watcher stays out of the way
  const auto before = rig->pb->change_count();
  auto owner = x11test::xclip_in(png, "image/png");
  if (!x11test::wait_until([&] { return rig->pb->change_count() != before; })) {
    state.SkipWithError("xclip did not take the clipboard");
    return;
  }
  double read = 0, decode = 0, hash = 0, encode = 0, insert = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto bytes = rig->pb->read_data("image/png");
    const auto t1 = Clock::now();
    auto image = bytes ? clipboard::rgba_from_encoded(*bytes) : std::nullopt;
    const auto t2 = Clock::now();
    if (!image) {
      state.SkipWithError("the screenshot could not be read or decoded");
      break;
    }
    benchmark::DoNotOptimize(clipboard::calculate_hash(image->bytes));
    const auto t3 = Clock::now();
    auto url = clipboard::image_to_base64(*image, image->png.empty() ? util::PngEffort::fast : util::PngEffort::small);
    const auto t4 = Clock::now();
    {
      auto lock = rig->db->lock();
      if (!url || !database::save_clip(lock, *url, "image")) state.SkipWithError("encode or insert failed");
    }
    const auto t5 = Clock::now();
    read += ms(t1 - t0), decode += ms(t2 - t1), hash += ms(t3 - t2), encode += ms(t4 - t3), insert += ms(t5 - t4);
  }
  rig->capture.CLIPBOARD_PAUSED = false;
  const double n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["png_MB"] = static_cast<double>(png.size()) / 1e6;
  state.counters["read_ms"] = read / n;
  state.counters["decode_ms"] = decode / n;
  state.counters["hash_ms"] = hash / n;
  state.counters["encode_ms"] = encode / n;
  state.counters["insert_ms"] = insert / n;
}
BENCHMARK(BM_Screenshot4kCapture)->Iterations(10)->Unit(benchmark::kMillisecond);

// The whole road in the running watcher: another application offers the screenshot as
// image/png, and the clock stops when clips-changed is sent for its row. Then, once the
// background re-encoding has settled, the stored PNG against the owner's and its pixels.
void BM_Screenshot4kCopyToStoredRow(benchmark::State& state) {
  if (!ready(state)) return;
  const char* file = std::getenv("QUORVEL_SCREENSHOT");
  const Bytes png = file ? x11test::read_file(file) : screenshot_png();
  const auto pixels = clipboard::rgba_from_encoded(png);
  if (!pixels) {
    state.SkipWithError("the screenshot does not decode");
    return;
  }
  std::mt19937 rng(7);
  CopyTimes times;
  for (auto _ : state) {
    // More than the repeat window after the last one, so the same picture is stored again. The
    // watcher polls every 100 ms from its last store on: a fixed pause would meet every poll at
    // the same point (about 80 ms before it), so the copy lands at a random point of it instead.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500 + std::uniform_int_distribution<int>(0, 100)(rng)));
    const auto copy = [&png] { return x11test::xclip_in(png, "image/png"); };
    if (!times.measure(state, copy, std::chrono::milliseconds(10000), "the screenshot was not stored within 10 s")) break;
  }
  // The last row once the background re-encoding has run (its jobs run in call order).
  std::promise<void> settled;
  clipboard::run_in_background([&settled] { settled.set_value(); });
  settled.get_future().wait();
  std::string content;
  {
    auto lock = rig->db->lock();
    content = database::get_clip_content(lock, database::last_insert_rowid(lock)).value_or("");
  }
  auto stored_png = clipboard::decode_image_data_url(content);
  auto back = stored_png ? clipboard::rgba_from_encoded(*stored_png) : std::nullopt;
  state.counters["median_ms"] = percentile(times.from_spawn, 0.5);
  state.counters["max_ms"] = percentile(times.from_spawn, 1.0);
  state.counters["median_from_owner_ms"] = percentile(times.from_owner, 0.5);
  state.counters["max_from_owner_ms"] = percentile(times.from_owner, 1.0);
  state.counters["owner_png_B"] = static_cast<double>(png.size());
  state.counters["stored_png_B"] = stored_png ? static_cast<double>(stored_png->size()) : 0;
  state.counters["stored_vs_owner_pct"] =
      stored_png ? 100.0 * static_cast<double>(stored_png->size()) / static_cast<double>(png.size()) - 100.0 : 0;
  state.counters["pixels_identical"] = back && back->bytes == pixels->bytes ? 1 : 0;
  state.counters["fingerprint_same"] =
      back && clipboard::calculate_hash(back->bytes) == clipboard::calculate_hash(pixels->bytes) ? 1 : 0;
}
BENCHMARK(BM_Screenshot4kCopyToStoredRow)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

double process_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The process (watcher and clipboard service threads) while nothing is copied.
void BM_IdleWatcherCpu(benchmark::State& state) {
  if (!ready(state)) return;
  const char* env = std::getenv("QUORVEL_IDLE_SECS");
  const int secs = env ? std::max(1, std::atoi(env)) : 60;
  for (auto _ : state) {
    const double cpu0 = process_cpu_seconds();
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(secs));
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    state.counters["cpu_percent_of_core"] = 100.0 * (process_cpu_seconds() - cpu0) / wall;
  }
}
BENCHMARK(BM_IdleWatcherCpu)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  rig = new Rig([]() -> util::Result<std::unique_ptr<platform::Pasteboard>> {
    auto opened = platform::x11::X11Pasteboard::open();
    if (!opened) return util::err(opened.error());
    return std::unique_ptr<platform::Pasteboard>(std::move(*opened));
  });
  benchmark::RunSpecifiedBenchmarks();
  delete rig;
  benchmark::Shutdown();
  return 0;
}
