/*
 * Registers global shortcuts as passive key grabs on the root window and delivers their presses
 * and releases on a reader thread of its own. Each registration is grabbed four times, once for
 * each CapsLock/NumLock state, so a lock key does not stop it matching. The thread drains queued
 * events under mutex_ and turns matches into handler calls, which it runs after the lock is
 * dropped. It then polls the X socket and a wake pipe. Any method that may have pulled events into
 * Xlib's queue writes to the pipe, so the thread drains them instead of sleeping in poll.
 */
#include "platform/x11/x11_hotkeys.hpp"

#include <X11/XKBlib.h>
#include <poll.h>
#include <unistd.h>

#include "platform/x11/x11_error_trap.hpp"
#include "platform/x11/x11_keycodes.hpp"
#include "util/thread_name.hpp"

namespace platform::x11 {

util::Result<std::unique_ptr<X11HotKeys>> X11HotKeys::open(const char* display_name) {
  Display* display = XOpenDisplay(display_name);
  if (!display) return util::err("cannot open the X display");
  int wake[2];
  if (pipe(wake) != 0) {
    XCloseDisplay(display);
    return util::err("cannot create the hot-key wake pipe");
  }
  return std::unique_ptr<X11HotKeys>(new X11HotKeys(display, wake[0], wake[1]));
}

X11HotKeys::X11HotKeys(Display* display, int wake_read, int wake_write)
    : display_(display), root_(DefaultRootWindow(display)), layout_(read_modifier_layout(display)),
      wake_read_(wake_read), wake_write_(wake_write) {
  Bool supported = False;
  // With detectable autorepeat, a held key sends repeated presses without releases in between.
  // handle counts only the first of these, using the down flag.
  XkbSetDetectableAutoRepeat(display_, True, &supported);
  XFlush(display_);
  // The thread starts last, after every member it reads has been set.
  thread_ = std::thread([this] {
    util::name_this_thread("qv-hotkeys");
    run();
  });
}

X11HotKeys::~X11HotKeys() {
  {
    std::lock_guard lock(mutex_);
    // run reads stop_ under the same mutex, and the wake byte then breaks its poll so it sees the
    // flag.
    stop_ = true;
  }
  wake();
  thread_.join();
  close(wake_read_);
  close(wake_write_);
  XCloseDisplay(display_);
}

void X11HotKeys::wake() {
  char byte = 0;
  (void)!write(wake_write_, &byte, 1);
}

std::vector<unsigned int> X11HotKeys::lock_variants() const {
  // Example: with NumLock on Mod2 this gives 0, LockMask, Mod2Mask and LockMask|Mod2Mask.
  return {0, LockMask, layout_.num_lock, LockMask | layout_.num_lock};
}

void X11HotKeys::ungrab(const Registration& r) {
  for (unsigned int variant : lock_variants()) XUngrabKey(display_, r.code, r.mask | variant, root_);
}

util::Result<void> X11HotKeys::unregister_all() {
  std::lock_guard lock(mutex_);
  for (const auto& r : registrations_) ungrab(r);
  registrations_.clear();
  XSync(display_, False);
  wake();  // XSync may have queued events the reader has not seen
  return {};
}

util::Result<void> X11HotKeys::register_combo(KeyCombo combo, HotKeyHandler handler) {
  std::lock_guard lock(mutex_);
  for (const auto& r : registrations_)
    if (r.combo == combo) return util::err("the shortcut is already registered");
  Registration r{combo, keycode_for(combo.key), layout_.mask_of(combo.modifiers), std::move(handler)};
  // X key codes start above 8, and keycode_for yields 8 for an evdev code of 0, so such keys are
  // rejected.
  if (r.code <= 8) return util::err("the key has no key code on this keyboard");
  int error = 0;
  {
    ErrorTrap trap(display_);
    for (unsigned int variant : lock_variants())
      XGrabKey(display_, r.code, r.mask | variant, root_, False, GrabModeAsync, GrabModeAsync);
    error = trap.sync();
    if (error) ungrab(r);  // the variants that were granted go again
  }
  wake();  // the trap's XSync may have queued events the reader has not seen
  // BadAccess is the server's answer when another client already grabs that key with those
  // modifiers.
  if (error == BadAccess) return util::err("the shortcut is taken by another program");
  if (error) return util::err("the X server refused the shortcut (error " + std::to_string(error) + ")");
  registrations_.push_back(std::move(r));
  return {};
}

std::function<void()> X11HotKeys::handle(const XEvent& event) {
  if (event.type != KeyPress && event.type != KeyRelease) return nullptr;
  const XKeyEvent& key = event.xkey;
  const bool press = event.type == KeyPress;
  for (auto& r : registrations_) {
    if (r.code != key.keycode) continue;
    if (press) {
      // The grab matched on the modifiers; a press while down is the key repeating.
      if (layout_.mask_of(layout_.modifiers_of(key.state)) != r.mask || r.down) continue;
      r.down = true;
    } else {
      // A release with no counted press is ignored.
      if (!r.down) continue;
      r.down = false;
    }
    HotKeyEvent out{press ? HotKeyState::Pressed : HotKeyState::Released, static_cast<std::uint32_t>(key.time)};
    // The handler is copied into the closure, so it stays callable after the lock is dropped even
    // if unregister_all clears registrations_.
    return [handler = r.handler, out] { handler(out); };
  }
  return nullptr;
}

void X11HotKeys::run() {
  const int fd = ConnectionNumber(display_);
  for (;;) {
    std::vector<std::function<void()>> calls;
    {
      std::lock_guard lock(mutex_);
      if (stop_) return;
      // XPending also reads whatever the socket holds, so after this loop the queue is empty and
      // poll is the only place the thread waits.
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (auto call = handle(event)) calls.push_back(std::move(call));
      }
    }
    // Handlers run without mutex_, so they can register or unregister shortcuts without
    // deadlocking.
    for (auto& call : calls) call();
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_read_, POLLIN, 0}};
    poll(fds, 2, -1);
    if (fds[1].revents & POLLIN) {
      char buf[16];
      (void)!read(wake_read_, buf, sizeof buf);
    }
  }
}

}  // namespace platform::x11
