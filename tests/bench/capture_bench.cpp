// Capture pipeline costs for one large image and one large text: fingerprint, PNG data URL,
// decoding and classification.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "clipboard/classify.hpp"
#include "clipboard/image_data.hpp"

namespace {

// A 3840x2160 screenshot-like image: flat areas with some noise.
const clipboard::ClipboardImage& image_4k() {
  // Built once, on first use, and shared by the benchmarks; 3840 × 2160 × 4 bytes is about 33 MB
  // of RGBA.
  static const clipboard::ClipboardImage image = [] {
    clipboard::ClipboardImage im{3840, 2160, std::vector<unsigned char>(3840ull * 2160 * 4)};
    std::mt19937 rng(7);
    for (std::size_t i = 0; i < im.bytes.size(); i += 4) {
      // The column index, taken from the pixel index because each pixel is 4 bytes.
      const std::size_t x = (i / 4) % 3840;
      // Bands 240 columns wide whose value steps by 16, e.g. x = 480 is band 2, giving 32; the
      // last band reaches 240, so the value fits in a byte.
      const unsigned char base = static_cast<unsigned char>(x / 240 * 16);
      // About one pixel in 32 gets a random value, mixed into the green channel only.
      const unsigned char noise = (rng() % 32 == 0) ? static_cast<unsigned char>(rng()) : 0;
      im.bytes[i] = base;
      im.bytes[i + 1] = static_cast<unsigned char>(base ^ noise);
      im.bytes[i + 2] = 200;
      im.bytes[i + 3] = 255;
    }
    return im;
  }();
  return image;
}

void BM_Fingerprint4k(benchmark::State& state) {
  const auto& im = image_4k();
  for (auto _ : state) benchmark::DoNotOptimize(clipboard::calculate_hash(im.bytes));
  // Reports throughput over the pixel bytes hashed.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * im.bytes.size()));
}
BENCHMARK(BM_Fingerprint4k)->Unit(benchmark::kMillisecond);

void BM_ImageToBase64_4k(benchmark::State& state) {
  const auto& im = image_4k();
  std::size_t size = 0;
  for (auto _ : state) {
    auto url = clipboard::image_to_base64(im);
    // Keeps the URL length from the last pass for the url_bytes counter.
    size = url->size();
    benchmark::DoNotOptimize(url);
  }
  state.counters["url_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_ImageToBase64_4k)->Unit(benchmark::kMillisecond);

void BM_DecodeDataUrl4k(benchmark::State& state) {
  // Encoded once outside the timed loop; value() throws if the encoding failed.
  const std::string url = clipboard::image_to_base64(image_4k()).value();
  for (auto _ : state) {
    auto png = clipboard::decode_image_data_url(url);
    benchmark::DoNotOptimize(clipboard::rgba_from_encoded(*png));
  }
}
BENCHMARK(BM_DecodeDataUrl4k)->Unit(benchmark::kMillisecond);

void BM_DetectCategory(benchmark::State& state) {
  // Text of the requested length with one space in the middle. It runs at 100 bytes, 1 MiB and 50
  // MiB.
  std::string text(static_cast<std::size_t>(state.range(0)), 'a');
  text[text.size() / 2] = ' ';
  for (auto _ : state) benchmark::DoNotOptimize(clipboard::detect_category(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DetectCategory)->Arg(100)->Arg(1 << 20)->Arg(50 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
