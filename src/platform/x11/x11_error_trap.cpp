#include "platform/x11/x11_error_trap.hpp"

#include <mutex>

namespace platform::x11 {

namespace {

// The handler is process-wide: one trap at a time.
std::mutex trap_mutex;
Display* trapped = nullptr;
int first_error = 0;
XErrorHandler previous = nullptr;

int on_error(Display* display, XErrorEvent* event) {
  if (display == trapped) {
    if (!first_error) first_error = event->error_code;
    return 0;
  }
  return previous ? previous(display, event) : 0;
}

}  // namespace

ErrorTrap::ErrorTrap(Display* display) : display_(display) {
  trap_mutex.lock();
  XSync(display_, False);  // earlier requests' errors are not ours
  trapped = display_;
  first_error = 0;
  previous = XSetErrorHandler(on_error);
}

ErrorTrap::~ErrorTrap() {
  XSync(display_, False);
  XSetErrorHandler(previous);
  trapped = nullptr;
  trap_mutex.unlock();
}

int ErrorTrap::sync() {
  XSync(display_, False);
  return first_error;
}

}  // namespace platform::x11
