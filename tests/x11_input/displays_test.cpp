#include <gtest/gtest.h>
// Xlib's macros after gtest.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include "app/windows/popup.hpp"
#include "platform/x11/x11_displays.hpp"
#include "shell/sim/sim_app.hpp"
#include "x11_input_support.hpp"

namespace {

using x11input::sh;

// Two monitors side by side on the one Xvfb screen, as long as this client stays connected.
class SplitScreen {
 public:
  SplitScreen() : display_(XOpenDisplay(nullptr)) {
    const int half = DisplayWidth(display_, 0) / 2, height = DisplayHeight(display_, 0);
    const char* names[] = {"quorvel-left", "quorvel-right"};
    for (int i = 0; i < 2; ++i) {
      XRRMonitorInfo* m = XRRAllocateMonitor(display_, 0);
      m->name = XInternAtom(display_, names[i], False);
      m->primary = i == 0;
      m->x = i * half;
      m->width = half;
      m->height = height;
      m->mwidth = 254;
      m->mheight = 286;
      XRRSetMonitor(display_, DefaultRootWindow(display_), m);
      XRRFreeMonitors(m);
    }
    XSync(display_, False);
  }
  ~SplitScreen() { XCloseDisplay(display_); }

 private:
  Display* display_;
};

class X11Displays : public ::testing::Test {
 protected:
  std::unique_ptr<platform::x11::X11Displays> displays;
  void SetUp() override {
    SKIP_WITHOUT_X_TOOLS();
    auto opened = platform::x11::X11Displays::open();
    ASSERT_TRUE(opened.ok()) << opened.error();
    displays = std::move(*opened);
  }
  // The popup's last logical position after an open with the pointer at (x, y).
  shell::Json open_popup_at(int x, int y) {
    EXPECT_EQ(sh("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y)), 0);
    platform::Platform p;
    p.displays = displays.get();
    p.pointer = displays.get();
    shell::sim::SimApp app({}, p, util::system_clock());
    shell::WindowConfig config;
    config.label = "popup";
    config.visible = false;
    (void)app.create_window(config);
    app::open_popup(app);
    auto ops = app.window("popup")->ops();
    for (auto it = ops.rbegin(); it != ops.rend(); ++it)
      if (it->name == "set_position") return it->args;
    return nullptr;
  }
};

TEST_F(X11Displays, ReportsTheScreenAndThePointer) {
  auto list = displays->monitors();
  ASSERT_TRUE(list.ok());
  ASSERT_FALSE(list->empty());
  const auto& m = list->front();
  EXPECT_EQ(m.position.x, 0);
  EXPECT_GT(m.size.width, 0u);
  EXPECT_EQ(m.work_area.width, m.size.width);  // no panels without a window manager
  EXPECT_EQ(m.scale_factor, 1);

  ASSERT_EQ(sh("xdotool mousemove 123 456"), 0);
  auto p = displays->location();
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->x, 123);
  EXPECT_EQ(p->y, 456);
}

TEST_F(X11Displays, PopupOpensNextToThePointer) {
  auto list = displays->monitors();
  ASSERT_TRUE(list.ok() && !list->empty());
  const int w = int(list->front().size.width), h = int(list->front().size.height);
  // Near the bottom-right corner: to the left of and above the pointer.
  auto pos = open_popup_at(w - 200, h - 10);
  EXPECT_EQ(pos["x"], double(w - 200 + 24 - 360));
  EXPECT_EQ(pos["y"], double(h - 10 - 20 - 480));
  pos = open_popup_at(100, 100);
  EXPECT_EQ(pos["x"], 76.0);
  EXPECT_EQ(pos["y"], 120.0);
}

TEST_F(X11Displays, PopupStaysOnTheMonitorUnderThePointer) {
  SplitScreen split;
  auto list = displays->monitors();
  ASSERT_TRUE(list.ok());
  ASSERT_GE(list->size(), 2u);
  EXPECT_EQ(list->at(0).name, "quorvel-left");
  auto primary = displays->primary();
  ASSERT_TRUE(primary.ok() && primary->has_value());
  EXPECT_EQ((*primary)->name, "quorvel-left");
  const int half = int(list->at(0).size.width);

  // Just left of the seam: the popup opens to the left, on the left monitor.
  auto pos = open_popup_at(half - 60, 100);
  EXPECT_EQ(pos["x"], double(half - 60 + 24 - 360));
  // Just right of it: on the right monitor, to the right of the pointer.
  pos = open_popup_at(half + 40, 100);
  EXPECT_EQ(pos["x"], double(half + 40 - 24));
  EXPECT_GE(pos["x"].get<double>(), half + 8.0);
}

}  // namespace
