#pragma once
// Catches the X errors of one connection while a request is checked (XSync inside), and
// passes every other connection's errors to the handler that was installed before.
#include <X11/Xlib.h>

namespace platform::x11 {

class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  // Waits for the server's answers; the first error code seen since the trap was set, 0 if none.
  int sync();

 private:
  Display* display_;
};

}  // namespace platform::x11
