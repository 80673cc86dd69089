/*
 * Counts Wayland round trips after a focus request with one display sync callback at a time:
 * requested arms the count, sync sends the next wl_display_sync, and trip_done either chains
 * another sync or runs the step that when_settled parked.
 */
#include "shell/gtk/activation_guard.hpp"

#include <gdk/gdkwayland.h>
#include <wayland-client.h>

namespace shell::gtk {
namespace {

constexpr int kTrips = 2;

const wl_callback_listener kListener{
    [](void* self, wl_callback*, uint32_t) { static_cast<ActivationGuard*>(self)->trip_done(); }};

}  // namespace

ActivationGuard::~ActivationGuard() {
  if (callback_) wl_callback_destroy(callback_);
}

void ActivationGuard::requested(GdkDisplay* display) {
  if (!GDK_IS_WAYLAND_DISPLAY(display)) return;
  display_ = gdk_wayland_display_get_wl_display(display);
  // A round trip already under way was asked before this request: it does not count.
  trips_left_ = kTrips + (callback_ ? 1 : 0);
  if (!callback_) sync();
}

void ActivationGuard::sync() {
  callback_ = wl_display_sync(display_);
  wl_callback_add_listener(callback_, &kListener, this);
  wl_display_flush(display_);
}

void ActivationGuard::trip_done() {
  wl_callback_destroy(callback_);
  callback_ = nullptr;
  // With kTrips 2 and no sync pending, requested sets 2, the first reply leaves 1 and syncs again,
  // and the second reaches 0 and runs the waiting step.
  if (--trips_left_ > 0) {
    sync();
    return;
  }
  if (auto step = std::move(waiting_)) {
    waiting_ = nullptr;
    step();
  }
}

void ActivationGuard::when_settled(std::function<void()> step) {
  if (!callback_) {
    step();
    return;
  }
  waiting_ = std::move(step);
}

}  // namespace shell::gtk
