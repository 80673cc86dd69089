// The X11 frontmost application under a real window manager (openbox): the active window,
// whether it is ours (_NET_WM_PID), re-activation and a window that went away.
#include <gtest/gtest.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "platform/x11/x11_frontmost.hpp"

namespace {

using namespace std::chrono_literals;

// Polls `done` for up to 10 s; waiting is for the window manager, not a time measurement.
bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return done();
}

int ignore_errors(Display*, XErrorEvent*) { return 0; }

// A window manager's check window is named on the root and still exists (a manager that
// was stopped may leave the property behind).
bool has_window_manager(Display* d) {
  Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = nullptr;
  ::Window window = None;
  if (XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format, &n, &after, &data) ==
          Success &&
      n == 1)
    window = reinterpret_cast<::Window*>(data)[0];
  if (data) XFree(data);
  if (window == None) return false;
  auto previous = XSetErrorHandler(ignore_errors);
  XWindowAttributes attributes;
  const bool exists = XGetWindowAttributes(d, window, &attributes) != 0;
  XSync(d, False);
  XSetErrorHandler(previous);
  return exists;
}

::Window make_window(Display* d, unsigned long pid) {
  ::Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 10, 10, 200, 100, 0, 0, 0);
  Atom wm_pid = XInternAtom(d, "_NET_WM_PID", False);
  XChangeProperty(d, w, wm_pid, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
  XMapWindow(d, w);
  XFlush(d);
  return w;
}

class X11FrontmostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no DISPLAY: the X11 frontmost tests need an X server";
    client_ = XOpenDisplay(nullptr);
    ASSERT_TRUE(client_) << "cannot open the display";
    auto opened = platform::x11::X11Frontmost::open();
    ASSERT_TRUE(opened) << opened.error();
    frontmost_ = std::move(*opened);
  }
  void TearDown() override {
    frontmost_.reset();
    if (client_) XCloseDisplay(client_);
    if (wm_ > 0) {
      kill(wm_, SIGTERM);
      waitpid(wm_, nullptr, 0);
    }
  }
  // Starts openbox unless a window manager runs already; false when none could be had.
  bool ensure_window_manager() {
    if (has_window_manager(client_)) return true;
    wm_ = fork();
    if (wm_ == 0) {
      execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
      _exit(127);
    }
    return eventually([&] { return has_window_manager(client_); });
  }

  Display* client_ = nullptr;
  std::unique_ptr<platform::x11::X11Frontmost> frontmost_;
  pid_t wm_ = -1;
};

TEST_F(X11FrontmostTest, WithoutAWindowManagerNothingIsInFront) {
  if (has_window_manager(client_)) GTEST_SKIP() << "a window manager is running on this display";
  EXPECT_FALSE(frontmost_->frontmost());
  EXPECT_FALSE(frontmost_->program_is_active());
  EXPECT_FALSE(frontmost_->can_yield());
}

TEST_F(X11FrontmostTest, ActivatesWindowsAndKnowsItsOwn) {
  if (!ensure_window_manager()) GTEST_SKIP() << "no window manager could be started (openbox)";
  const ::Window ours = make_window(client_, static_cast<unsigned long>(getpid()));
  const ::Window other = make_window(client_, 1);
  const auto other_id = static_cast<std::int32_t>(other);
  const auto our_id = static_cast<std::int32_t>(ours);

  // Asked again until the window manager has taken the new window in.
  auto brought_to_front = [&](std::int32_t id) {
    return eventually([&] {
      if (!frontmost_->activate(id)) return false;
      std::this_thread::sleep_for(50ms);
      auto f = frontmost_->frontmost();
      return f && f->id == id;
    });
  };
  ASSERT_TRUE(brought_to_front(other_id));
  EXPECT_FALSE(frontmost_->frontmost()->own);
  EXPECT_FALSE(frontmost_->program_is_active());

  ASSERT_TRUE(brought_to_front(our_id));
  EXPECT_TRUE(frontmost_->frontmost()->own);
  EXPECT_TRUE(frontmost_->program_is_active());

  XDestroyWindow(client_, other);
  XSync(client_, False);
  EXPECT_FALSE(frontmost_->is_running(other_id));
  EXPECT_TRUE(frontmost_->is_running(our_id));
  EXPECT_FALSE(frontmost_->is_running(0));
}

}  // namespace
