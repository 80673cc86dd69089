// Capture latency of one road, x11 or wayland (needs DISPLAY and xclip, or WAYLAND_DISPLAY
// and wl-copy): copies of distinct texts by the road's own copy tool at random gaps of
// 100-200 ms, each timed to its stored row from the tool's start and from the clipboard's
// change. Arguments: ROAD [COPIES, default 200]. Prints one line of key=value figures.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "platform/wayland/wl_pasteboard.hpp"
#include "platform/x11/x11_pasteboard.hpp"
#include "support/capture_rig.hpp"

namespace {

using benchsupport::percentile;

util::Result<std::unique_ptr<platform::Pasteboard>> open_road(const std::string& road) {
  if (road == "x11") {
    auto opened = platform::x11::X11Pasteboard::open();
    if (!opened) return util::err(opened.error());
    return std::unique_ptr<platform::Pasteboard>(std::move(*opened));
  }
  auto opened = platform::wayland::WaylandPasteboard::open();
  if (!opened) return util::err(opened.error());
  return std::unique_ptr<platform::Pasteboard>(std::move(*opened));
}

}  // namespace

int main(int argc, char** argv) {
  const std::string road = argc > 1 ? argv[1] : "";
  const int copies = argc > 2 ? std::atoi(argv[2]) : 200;
  if ((road != "x11" && road != "wayland") || copies <= 0) {
    std::fprintf(stderr, "usage: %s x11|wayland [COPIES]\n", argv[0]);
    return 2;
  }
  benchsupport::Rig rig([&] { return open_road(road); });
  if (!rig.error.empty()) {
    std::fprintf(stderr, "no clipboard: %s\n", rig.error.c_str());
    return 1;
  }
  std::mt19937 rng(7);
  std::vector<double> from_spawn, from_owner;
  std::unique_ptr<x11test::Process> previous;  // the last owner, serving until the next copy
  for (int i = 0; i < copies; ++i) {
    const std::string path = x11test::temp_path("road");
    x11test::write_file(path, x11test::bytes_of(road + " latency probe " + std::to_string(i)));
    const auto copy = [&] {
      auto p = road == "x11" ? x11test::xclip_in_file(path)
                             : std::make_unique<x11test::Process>(std::vector<std::string>{"wl-copy", "--foreground"}, path);
      p->own_file(path);
      return p;
    };
    const auto t = benchsupport::time_copy(rig, copy, previous, std::chrono::milliseconds(3000));
    if (!t) {
      std::fprintf(stderr, "copy %d was not stored within 3 s\n", i);
      return 1;
    }
    from_spawn.push_back(t->from_spawn);
    if (t->from_owner) from_owner.push_back(*t->from_owner);
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(100, 200)(rng)));
  }
  std::printf("road=%s copies=%d median_ms=%.1f p99_ms=%.1f change_median_ms=%.1f change_p99_ms=%.1f\n", road.c_str(),
              copies, percentile(from_spawn, 0.5), percentile(from_spawn, 0.99), percentile(from_owner, 0.5),
              percentile(from_owner, 0.99));
  return 0;
}
