/*
 * Reports and raises the window manager's active window over a private X connection. active_window
 * reads _NET_ACTIVE_WINDOW from the root, and is_own compares that window's _NET_WM_PID with this
 * process's id. frontmost, program_is_active, is_running and activate take mutex_ before they use
 * the connection. activate needs a server time stamp, which server_time gets from a property
 * change on a hidden InputOnly window that the constructor creates.
 */
#include "platform/x11/x11_frontmost.hpp"

#include <X11/Xatom.h>
#include <unistd.h>

#include <limits>

#include "platform/x11/x11_error_trap.hpp"
#include "platform/x11/x11_window_props.hpp"

namespace platform::x11 {

namespace {

// Source indication of a request made for the user (as a pager does).
constexpr long SOURCE_PAGER = 2;

}  // namespace

util::Result<std::unique_ptr<X11Frontmost>> X11Frontmost::open(const char* display_name) {
  Display* display = XOpenDisplay(display_name);
  if (!display) return util::err("cannot open the X display");
  return std::unique_ptr<X11Frontmost>(new X11Frontmost(display));
}

X11Frontmost::X11Frontmost(Display* display)
    : display_(display),
      root_(DefaultRootWindow(display)),
      net_active_window_(XInternAtom(display, "_NET_ACTIVE_WINDOW", False)),
      net_wm_pid_(XInternAtom(display, "_NET_WM_PID", False)),
      stamp_atom_(XInternAtom(display, "_QUORVEL_TIME_STAMP", False)) {
  XSetWindowAttributes attributes{};
  attributes.event_mask = PropertyChangeMask;
  // The window is 1x1 at -1,-1, InputOnly, and is not mapped. Its PropertyChangeMask is what lets
  // server_time receive the notify for its own property change.
  stamp_window_ = XCreateWindow(display_, root_, -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent, CWEventMask,
                                &attributes);
}

X11Frontmost::~X11Frontmost() {
  XDestroyWindow(display_, stamp_window_);
  XCloseDisplay(display_);
}

std::optional<::Window> X11Frontmost::active_window() {
  auto value = read_cardinal(display_, root_, net_active_window_, XA_WINDOW);
  // A missing property and a value of None (0) both mean there is no active window.
  if (!value || *value == None) return std::nullopt;
  return static_cast<::Window>(*value);
}

bool X11Frontmost::is_own(::Window window) {
  auto pid = read_cardinal(display_, window, net_wm_pid_, XA_CARDINAL);
  // A window without _NET_WM_PID counts as not ours.
  return pid && *pid == static_cast<unsigned long>(::getpid());
}

std::optional<FrontApp> X11Frontmost::frontmost() {
  std::lock_guard lock(mutex_);
  auto window = active_window();
  // Window ids are 29-bit values, so every one fits a positive 32-bit id.
  if (!window || *window > static_cast<::Window>(std::numeric_limits<std::int32_t>::max())) return std::nullopt;
  return FrontApp{static_cast<std::int32_t>(*window), is_own(*window)};
}

bool X11Frontmost::program_is_active() {
  std::lock_guard lock(mutex_);
  auto window = active_window();
  return window && is_own(*window);
}

bool X11Frontmost::is_running(std::int32_t id) {
  // frontmost never hands out ids of zero or below, since it drops None and values above the
  // 32-bit maximum.
  if (id <= 0) return false;
  std::lock_guard lock(mutex_);
  XWindowAttributes attributes;
  ErrorTrap trap(display_);
  const Status status = XGetWindowAttributes(display_, static_cast<::Window>(id), &attributes);
  // A BadWindow for a window that has gone away only arrives with the sync, so both the trapped
  // code and the call's status must be clean.
  return trap.sync() == 0 && status != 0;
}

Time X11Frontmost::server_time() {
  // A zero-length append changes nothing, but the server still sends a PropertyNotify that carries
  // its current time.
  XChangeProperty(display_, stamp_window_, stamp_atom_, XA_STRING, 8, PropModeAppend, nullptr, 0);
  XEvent event;
  // XWindowEvent blocks until that event arrives. The caller holds mutex_, so no other method
  // reads this connection meanwhile.
  XWindowEvent(display_, stamp_window_, PropertyChangeMask, &event);
  return event.xproperty.time;
}

util::Result<void> X11Frontmost::activate(std::int32_t id) {
  if (id <= 0) return util::err("no such window");
  std::lock_guard lock(mutex_);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = static_cast<::Window>(id);
  event.xclient.message_type = net_active_window_;
  event.xclient.format = 32;
  event.xclient.data.l[0] = SOURCE_PAGER;
  // In the EWMH request, l[1] is the time stamp and l[2] is the requester's currently active
  // window, where 0 means none.
  event.xclient.data.l[1] = static_cast<long>(server_time());
  event.xclient.data.l[2] = 0;
  ErrorTrap trap(display_);
  // The message goes to the root window with the substructure masks, which is where the window
  // manager listens. Errors from the send show up on sync.
  XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  if (trap.sync() != 0) return util::err("the activation request failed");
  return {};
}

}  // namespace platform::x11
