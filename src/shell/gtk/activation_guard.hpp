#pragma once
// On Wayland a focus request travels as an activation token, then an activation, which the
// compositor answers with a keyboard enter for the surface. A surface destroyed while that
// answer may still come leaves the compositor a stale surface (one crashed on it), so a hide
// asked for meanwhile waits until two round trips past the request have come back: the first
// lets the toolkit send the activation its token allows, the second sees it answered.
#include <gdk/gdk.h>

#include <functional>

struct wl_callback;
struct wl_display;

namespace shell::gtk {

class ActivationGuard {
 public:
  ActivationGuard() = default;
  ~ActivationGuard();
  ActivationGuard(const ActivationGuard&) = delete;
  ActivationGuard& operator=(const ActivationGuard&) = delete;

  // Main thread, right after a focus request on `display` (nothing to wait for on X11).
  void requested(GdkDisplay* display);
  // Main thread: runs `step` now, or once the pending activation is answered (a later call
  // replaces an earlier step still waiting).
  void when_settled(std::function<void()> step);
  // Main thread: drops a step still waiting (the window is shown again).
  void cancel() { waiting_ = nullptr; }

  // The round trip's end (the display's callback listener).
  void trip_done();

 private:
  void sync();

  wl_display* display_ = nullptr;
  wl_callback* callback_ = nullptr;
  int trips_left_ = 0;
  std::function<void()> waiting_;
};

}  // namespace shell::gtk
