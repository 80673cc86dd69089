// Peak resident memory of the image road, each case in a child process of its own: the peak
// is read from VmHWM (reset through /proc/self/clear_refs) against the resident size just
// before the case, so set-up costs are left out. Prints a table; asserts nothing.
//   bench_image_memory [screenshot.png]   (default: a generated 3840x2160 screenshot)
//   QUORVEL_SKIP_CAP=1 leaves out the image at the pixel cap (it takes a while to make);
//   QUORVEL_CRAFTED_DIR=dir writes the crafted inputs there too.
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "clipboard/capture_state.hpp"
#include "clipboard/image_data.hpp"
#include "clipboard/watcher.hpp"
#include "database/clips.hpp"
#include "database/store.hpp"
#include "platform/sim/manual_clock.hpp"
#include "platform/sim/sim_pasteboard.hpp"
#include "support/crafted_images.hpp"
#include "support/image_fixtures.hpp"
#include "util/image_codec.hpp"

namespace {

using Bytes = std::vector<unsigned char>;
namespace fs = std::filesystem;

// Finds the first line of /proc/self/status that starts with `field` (e.g. "VmRSS:") and parses
// the number after it. atol skips the padding and stops at " kB", so the result is in KiB. If no
// line matches it returns -1, and any figure computed from that is meaningless.
long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
  }
  return -1;
}

// CPU time of the whole process, all threads, in seconds. Only differences between two calls are
// used, so the clock's origin does not matter.
double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// What one case reports back through the pipe.
struct Figures {
  // Memory figures are MiB relative to the resident size just before measured(); times are ms. The
  // struct crosses the pipe as raw bytes, so it can hold no pointers, which is why the note is a
  // fixed array.
  double peak_mib = 0, after_mib = 0, wall_ms = 0, cpu_ms = 0;
  // snprintf in in_child cuts longer notes to 95 characters plus the terminator.
  char note[96] = {};
};

// Runs prepare() and then measured() in a child; the peak covers measured() only.
Figures in_child(const std::function<void()>& prepare, const std::function<std::string()>& measured) {
  // The child writes its Figures to fds[1] and the parent reads them from fds[0].
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  // The child works on a copy of the parent's memory. Objects that prepare() builds through
  // captured references exist only in the child, and the parent's copies stay empty.
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    prepare();
    // Hands freed heap back to the kernel. Without this, measured() could reuse pages that
    // prepare() freed but kept resident, and part of its cost would be missing from the peak.
    malloc_trim(0);
    Figures f;
    // Writing "5" to clear_refs resets VmHWM to the current RSS. The peak read afterwards then
    // covers measured() alone, not prepare() or process start-up.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long base = status_kib("VmRSS:");
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = cpu_seconds();
    const std::string note = measured();
    f.cpu_ms = (cpu_seconds() - c0) * 1e3;
    f.wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    // Example: base 20,480 KiB and VmHWM 552,960 KiB give (552,960 − 20,480) / 1024 = 520 MiB.
    f.peak_mib = static_cast<double>(status_kib("VmHWM:") - base) / 1024.0;
    // Memory still resident after measured() returns, such as what the rig keeps.
    f.after_mib = static_cast<double>(status_kib("VmRSS:") - base) / 1024.0;
    std::snprintf(f.note, sizeof f.note, "%s", note.c_str());
    (void)!write(fds[1], &f, sizeof f);
    // _exit skips destructors and stdio flushing, so a CaptureRig built in the child never deletes
    // its folder; main sweeps those folders at the end.
    _exit(0);
  }
  close(fds[1]);
  Figures f;
  // If the child died before writing, for example by abort or the OOM killer, the figures stay
  // zero and the note says so.
  if (read(fds[0], &f, sizeof f) != sizeof f) std::snprintf(f.note, sizeof f.note, "child failed");
  close(fds[0]);
  // Reaps the child so no zombie is left; its exit status is ignored.
  waitpid(pid, nullptr, 0);
  return f;
}

// Flat panels, anti-aliased text-like runs and a gradient bar, like a desktop screenshot.
Bytes screenshot_rgba(std::uint32_t w, std::uint32_t h) {
  // At 3840x2160 this is 8,294,400 pixels × 4 = 33,177,600 bytes, about 31.6 MiB.
  Bytes rgba(std::size_t{w} * h * 4);
  // A fixed seed gives the same pixels, and so the same PNG size, on every run.
  std::mt19937 rng(3);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      unsigned char* p = &rgba[(std::size_t{y} * w + x) * 4];
      // Bands of 18 rows; every third band, and only the first 700 of each 900 columns. Example:
      // y=20 gives 20/18 = 1, so the row is in a band, but x=750 falls outside the 700 columns.
      const bool text_row = (y / 18) % 3 == 1 && x % 900 < 700;
      // The panel grey steps down by 20 every 960 columns: 230, 210, 190, 170 across 3840 columns.
      unsigned char v = static_cast<unsigned char>(230 - (x / 960) * 20);
      // In text runs, about one pixel in three gets a dark value from 30 to 149.
      if (text_row && rng() % 3 == 0) v = static_cast<unsigned char>(30 + rng() % 120);
      // The top 40 rows are a gradient. At x=3839 the value is 3839·255/3840 = 254.
      if (y < 40) v = static_cast<unsigned char>(x * 255 / w);
      p[0] = v, p[1] = v, p[2] = static_cast<unsigned char>(v + y / 40), p[3] = 255;
    }
  }
  return rgba;
}

// If the file cannot be opened, the stream yields no bytes and the result is empty, which
// screenshot_cases then reports as not decoding.
Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string decode_note(const Bytes& input) {
  auto image = clipboard::rgba_from_encoded(input);
  if (!image) return "refused";
  return "decoded " + std::to_string(image->width) + "x" + std::to_string(image->height);
}

// The watcher's whole road for an image copied as PNG data: read, decode, fingerprint,
// encode, insert. Runs `captures` distinct copies of it (one pixel changed each time).
struct CaptureRig {
  platform::sim::SimPasteboard pb;
  platform::sim::ManualClock clock;
  fs::path dir;
  // Optional so the store can be opened inside the constructor once `dir` exists.
  std::optional<database::DbState> db;
  // Discards each notification; announce_image gives no thumbnail, so only the
  // read/decode/encode/insert work is measured.
  struct NoSinks final : clipboard::CaptureSinks {
    void emit(std::string_view) override {}
    void announce_copy(database::DbLock&, const std::string&, const std::string&) override {}
    std::optional<std::string> announce_image(const clipboard::ClipboardImage&) override { return std::nullopt; }
    void image_saved(database::DbLock&, const clipboard::ClipboardImage&, const std::optional<std::string>&) override {}
    void handle_new_copy(const std::string&) override {}
  } sinks;
  clipboard::CaptureState memories;
  // Declared last because it holds references to the members above, so it is destroyed before
  // them.
  std::optional<clipboard::Watcher> watcher;

  CaptureRig() {
    char tmpl[] = "/tmp/quorvel-bench-image-XXXXXX";
    dir = mkdtemp(tmpl);
    auto conn = database::open_database({dir / "data", dir / "tmp"});
    // If the open failed, std::get throws; inside a child that ends the process and shows up as
    // "child failed".
    db.emplace(std::get<database::Connection>(std::move(conn)));
    watcher.emplace(clipboard::WatcherDeps{pb, *db, sinks, clock, memories, [] { return std::nullopt; }});
    watcher->start();
  }
  ~CaptureRig() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // Another application copies the PNG (the simulated clipboard keeps its own copy, as
  // the owner would).
  void offer(Bytes png) {
    // Moves the clock 2 s ahead before each copy, so each offer happens at a later time than the
    // one before.
    clock.advance(std::chrono::seconds(2));
    platform::sim::SimPasteboard::Content c;
    c.data["image/png"] = std::move(png);
    pb.copy(std::move(c));
  }
  // One watcher pass; answers the stored content's size.
  std::size_t poll_stored() {
    watcher->poll_once();
    auto lock = db->lock();
    // Reports the content size of the most recently inserted row, or 0 when get_clip_content
    // returns nothing.
    const auto content = database::get_clip_content(lock, database::last_insert_rowid(lock));
    return content ? content->size() : 0;
  }
  std::size_t capture(Bytes png) {
    offer(std::move(png));
    return poll_stored();
  }
};

void print(const char* name, std::size_t input_bytes, const Figures& f) {
  std::printf("%-46s %10zu %9.1f %9.1f %9.0f %9.0f  %s\n", name, input_bytes, f.peak_mib, f.after_mib, f.wall_ms,
              f.cpu_ms, f.note);
  std::fflush(stdout);
}

void header(const char* title) {
  std::printf("\n== %s\n%-46s %10s %9s %9s %9s %9s  %s\n", title, "case", "input B", "peak MiB", "after MiB",
              "wall ms", "cpu ms", "result");
}

void screenshot_cases(const char* path) {
  header("3840x2160 screenshot, the watcher's capture road (sim clipboard, store in /tmp)");
  Bytes png;
  if (path) {
    png = read_file(path);
  } else {
    // With no file given, the owner's PNG is the synthetic screenshot encoded once in the parent.
    png = util::encode_png_rgba(3840, 2160, screenshot_rgba(3840, 2160)).value();
  }
  std::printf("owner's PNG: %zu bytes (%s)\n", png.size(), path ? path : "generated");
  // Decoded once in the parent to report the RGBA size and to make the variants. This memory is
  // not counted, because each child resets its peak.
  const auto image = clipboard::rgba_from_encoded(png);
  if (!image) {
    std::printf("the screenshot does not decode\n");
    return;
  }
  std::printf("RGBA size: %.1f MiB\n", static_cast<double>(image->bytes.size()) / 1048576.0);
  for (int captures : {1, 10}) {
    // Declared in the parent but filled only in the child's memory after fork; the parent's rig
    // stays empty.
    std::optional<CaptureRig> rig;
    std::vector<Bytes> copies;
    const auto f = in_child(
        [&] {
          rig.emplace();
          // Distinct images: one pixel differs, so every copy is stored.
          for (int i = 0; i < captures; ++i) {
            auto im = *image;
            // XOR with 0x5A always changes the red byte of pixel i, so copy i differs from the
            // others at one pixel.
            im.bytes[static_cast<std::size_t>(i) * 4] ^= 0x5A;
            copies.push_back(util::encode_png_rgba(static_cast<std::uint32_t>(im.width),
                                                   static_cast<std::uint32_t>(im.height), im.bytes)
                                 .value());
          }
          // With a given file, the first capture stores exactly the owner's bytes; with the
          // generated image, copy 0 has pixel 0 altered.
          if (path) copies[0] = png;  // the owner's own bytes for the first
        },
        [&] {
          std::size_t stored = 0;
          for (auto& c : copies) stored = rig->capture(std::move(c));
          // The stored content is prefix + base64, and base64 carries 3 bytes per 4 characters.
          // Example: 4,000,000 characters after the prefix give ≈3,000,000 bytes, ignoring
          // padding.
          const double png_bytes = static_cast<double>(stored - clipboard::IMAGE_DATA_URL_PREFIX.size()) * 3 / 4;
          char note[96];
          std::snprintf(note, sizeof note, "stored PNG ~%.0f bytes (%+.1f%% vs owner)", png_bytes,
                        100.0 * (png_bytes / static_cast<double>(png.size()) - 1));
          return std::string(note);
        });
    print(captures == 1 ? "capture x1 (after: retained once done)" : "capture x10 (after: retained once done)",
          png.size(), f);
  }
  const auto f = in_child([] {}, [&] { return decode_note(png); });
  print("decode only", png.size(), f);
  auto pixels_only = *image;
  // Clears the image's png bytes, leaving only the pixels for image_to_base64 to work from.
  pixels_only.png.clear();
  const auto enc = in_child([] {}, [&] {
    const auto url = clipboard::image_to_base64(pixels_only);
    const double bytes = static_cast<double>(url->size() - clipboard::IMAGE_DATA_URL_PREFIX.size()) * 3 / 4;
    char note[96];
    std::snprintf(note, sizeof note, "PNG of %.0f bytes (%+.1f%% vs owner)", bytes,
                  100.0 * (bytes / static_cast<double>(png.size()) - 1));
    return std::string(note);
  });
  print("encode to a data URL from pixels alone", png.size(), enc);
}

void cap_case() {
  header("largest image the caps allow: 16384x8192 (2^27 pixels, RGBA 512 MiB)");
  // Kept in /tmp across runs because it is slow to make; delete the file to build it again.
  const std::string path = "/tmp/quorvel-bench-cap.png";
  if (!fs::exists(path)) {
    // Built in a child, so the 512 MiB buffer never lives in the parent.
    const auto made = in_child([] {}, [&] {
      Bytes rgba(std::size_t{16384} * 8192 * 4);
      std::mt19937 rng(9);
      for (std::size_t i = 0; i < rgba.size(); i += 4) {
        // Example: i = 4·(16384 + 5) is pixel 16389, giving x=5 and y=1.
        const std::size_t x = (i / 4) % 16384, y = (i / 4) / 16384;
        // Red rises every 64 columns, green every 32 rows, and blue is random in 0–15.
        rgba[i] = static_cast<unsigned char>(x >> 6), rgba[i + 1] = static_cast<unsigned char>(y >> 5);
        rgba[i + 2] = static_cast<unsigned char>(rng() & 0x0F), rgba[i + 3] = 255;
      }
      auto png = util::encode_png_rgba(16384, 8192, rgba).value();
      std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                  static_cast<std::streamsize>(png.size()));
      return std::string("made");
    });
    print("(making the PNG)", 0, made);
  }
  const Bytes png = read_file(path);
  print("decode", png.size(), in_child([] {}, [&] { return decode_note(png); }));
  std::optional<CaptureRig> rig;
  // The owner's copy is made before the measurement: the road starts at the clipboard read.
  const auto f = in_child([&] { rig.emplace(), rig->offer(png); },
                          [&] { return "stored " + std::to_string(rig->poll_stored()) + " B of data URL"; });
  print("capture road (from the clipboard read)", png.size(), f);
}

void crafted_cases() {
  header("crafted small inputs that declare the largest size (16384x8192)");
  using crafted::TiffLayout;
  // 16384 × 8192 = 134,217,728 = 2^27 pixels.
  const std::uint32_t W = 16384, H = 8192;
  const crafted::Bytes tiny = {0x78, 0x9C, 0x62, 0x60};
  const auto zeros_60k = crafted::unfinished_zlib_zeros(60u << 20);  // about 60 KiB of zlib
  const auto zeros_8k = crafted::unfinished_zlib_zeros(8u << 20);
  TiffLayout rgb{W, H, 3, 8, 1, 2};
  TiffLayout deflate = rgb;
  // TIFF compression 8 is Deflate; 32773 below is PackBits.
  deflate.compression = 8;
  TiffLayout packbits = rgb;
  packbits.compression = 32773;
  TiffLayout rgba16{W, H, 4, 16, 8, 2, 2};
  TiffLayout palette{W, H, 1, 8, 8, 3};
  TiffLayout tiled = deflate;
  tiled.tile = 256;
  TiffLayout tiled_big = deflate;
  tiled_big.tile = 8192;
  // Each 0x81 0x81 pair is one PackBits run of 128 bytes, so 2,000 pairs expand to 256,000 bytes.
  const crafted::Bytes packed(4000, 0x81);  // PackBits runs of 128 zeros (0x81 0x81 ...)
  const std::pair<const char*, crafted::Bytes> cases[] = {
      {"png rgba interlaced, 4 bytes of data", crafted::png(W, H, 8, 6, true, tiny)},
      {"png rgba interlaced, 60 KiB of zlib zeros", crafted::png(W, H, 8, 6, true, zeros_60k)},
      {"png rgba, 60 KiB of zlib zeros", crafted::png(W, H, 8, 6, false, zeros_60k)},
      {"png grey 1-bit interlaced, 8 KiB of zlib zeros", crafted::png(W, H, 1, 0, true, zeros_8k)},
      {"png palette 1-bit, 8 KiB of zlib zeros", crafted::png(W, H, 1, 3, false, zeros_8k)},
      {"tiff rgb uncompressed, 4 bytes", crafted::tiff(rgb, tiny)},
      {"tiff rgb deflate, 60 KiB of zlib zeros", crafted::tiff(deflate, zeros_60k)},
      {"tiff rgb packbits, 4000 bytes", crafted::tiff(packbits, packed)},
      {"tiff rgba 16-bit deflate, 60 KiB zeros", crafted::tiff(rgba16, zeros_60k)},
      {"tiff palette deflate, 60 KiB zeros", crafted::tiff(palette, zeros_60k)},
      {"tiff rgb deflate 256px tiles, 60 KiB zeros", crafted::tiff(tiled, zeros_60k)},
      {"tiff rgb deflate 8192px tiles, 60 KiB zeros", crafted::tiff(tiled_big, zeros_60k)},
      {"tiff rgb deflate 256px tiles sharing 1 strip", crafted::tiff(tiled, crafted::unfinished_zlib_zeros(1 << 18))},
      {"jpeg progressive claiming 4096x4096", fixtures::jpeg_claiming(4096, 4096, true)},
      {"jpeg progressive claiming 16384x8192", fixtures::jpeg_claiming(16384, 8192, true)},
      {"jpeg baseline claiming 16384x8192", fixtures::jpeg_claiming(16384, 8192)},
  };
  const char* dump = std::getenv("QUORVEL_CRAFTED_DIR");  // also written there, one file each (a fuzz corpus)
  int n = 0;
  // Each case runs in its own child, so a large allocation in one case cannot raise the figures of
  // the next.
  for (const auto& [name, bytes] : cases) {
    if (dump) {
      // n advances only when dumping, so the files are crafted-0, crafted-1, … in case order. A
      // missing folder makes the write do nothing.
      std::ofstream(std::string(dump) + "/crafted-" + std::to_string(n++), std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    print(name, bytes.size(), in_child([] {}, [&] { return decode_note(bytes); }));
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A child that measures nothing; its figures are the baseline the other rows sit on.
  const Figures idle = in_child([] {}, [] { return std::string("nothing"); });
  header("idle");
  print("idle (measurement floor)", 0, idle);
  crafted_cases();
  screenshot_cases(argc > 1 ? argv[1] : nullptr);
  if (!std::getenv("QUORVEL_SKIP_CAP")) cap_case();
  // The children end without destructors; their store folders go here.
  for (const auto& e : fs::directory_iterator("/tmp")) {
    if (e.path().filename().string().rfind("quorvel-bench-image-", 0) == 0) fs::remove_all(e.path());
  }
  return 0;
}
