/*
 * Reads the physical key state and sends synthetic key events through XTest on a private
 * connection guarded by mutex_. post_key is called once to press a chord and once to release it.
 * The press lets go of held modifiers that were not asked for, presses the missing requested ones,
 * remembers them in pressed_modifiers_, and presses the key. The release lets go of the key and
 * then of the remembered modifiers in reverse. focused_app_names returns the WM_CLASS names of the
 * active or focused window.
 */
#include "platform/x11/x11_keyboard.hpp"

#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>

#include "platform/x11/x11_keycodes.hpp"
#include "platform/x11/x11_window_props.hpp"

namespace platform::x11 {

namespace {

// XQueryKeymap fills 256 bits, one per key code, with code 8k+j at bit j of byte k. For example,
// code 38 is bit 6 of byte 4.
bool is_down(const char keys[32], KeyCode code) { return (keys[code / 8] >> (code % 8)) & 1; }

}  // namespace

util::Result<std::unique_ptr<X11Keyboard>> X11Keyboard::open(const char* display_name) {
  Display* display = XOpenDisplay(display_name);
  if (!display) return util::err("cannot open the X display");
  int event_base, error_base, major, minor;
  // Whether XTest is present is settled at open, and it decides both prepare_synthetic and
  // is_trusted.
  bool xtest = XTestQueryExtension(display, &event_base, &error_base, &major, &minor);
  return std::unique_ptr<X11Keyboard>(new X11Keyboard(display, xtest));
}

X11Keyboard::X11Keyboard(Display* display, bool xtest)
    : display_(display),
      xtest_(xtest),
      net_active_window_(XInternAtom(display, "_NET_ACTIVE_WINDOW", False)),
      layout_(read_modifier_layout(display)) {}

X11Keyboard::~X11Keyboard() { XCloseDisplay(display_); }

util::Result<bool> X11Keyboard::is_key_down(Key key) {
  std::lock_guard lock(mutex_);
  char keys[32];
  XQueryKeymap(display_, keys);
  return is_down(keys, keycode_for(key));
}

util::Result<void> X11Keyboard::prepare_synthetic() {
  if (!xtest_) return util::err("the X server has no XTEST extension");
  return {};
}

std::vector<KeyCode> X11Keyboard::modifier_codes(std::uint8_t modifiers) const {
  std::vector<KeyCode> out;
  auto add = [&](std::uint8_t bit, KeySym sym) {
    if (!(modifiers & bit)) return;
    // A modifier whose keysym has no key code on this keyboard is skipped.
    if (KeyCode code = XKeysymToKeycode(display_, sym)) out.push_back(code);
  };
  add(mods::Control, XK_Control_L);
  add(mods::Shift, XK_Shift_L);
  add(mods::Alt, XK_Alt_L);
  add(mods::Super, XK_Super_L);
  return out;
}

util::Result<void> X11Keyboard::post_key(Key key, std::uint8_t modifiers, bool down) {
  if (auto ready = prepare_synthetic(); !ready) return ready;
  std::lock_guard lock(mutex_);
  const KeyCode code = keycode_for(key);
  if (down) {
    // Exactly the asked-for modifiers: let go of the others the user still holds.
    const auto wanted = modifier_codes(modifiers);
    char keys[32];
    XQueryKeymap(display_, keys);
    for (KeyCode held : layout_.modifier_keys)
      if (is_down(keys, held) && std::find(wanted.begin(), wanted.end(), held) == wanted.end())
        XTestFakeKeyEvent(display_, held, False, CurrentTime);
    pressed_modifiers_.clear();
    for (KeyCode m : wanted) {
      // A wanted modifier that is already held is neither pressed nor recorded, so the chord's
      // release leaves it held.
      if (is_down(keys, m)) continue;
      XTestFakeKeyEvent(display_, m, True, CurrentTime);
      pressed_modifiers_.push_back(m);
    }
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
  } else {
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    // Reverse order lets go of the modifiers in the opposite order to how they were pressed.
    for (auto it = pressed_modifiers_.rbegin(); it != pressed_modifiers_.rend(); ++it)
      XTestFakeKeyEvent(display_, *it, False, CurrentTime);
    pressed_modifiers_.clear();
  }
  // XTest requests only reach the server once the output buffer is flushed.
  XFlush(display_);
  return {};
}

std::vector<std::string> X11Keyboard::focused_app_names() {
  std::lock_guard lock(mutex_);
  auto active = read_cardinal(display_, DefaultRootWindow(display_), net_active_window_, XA_WINDOW);
  ::Window window = active ? static_cast<::Window>(*active) : None;
  if (window == None) {
    int revert = 0;
    XGetInputFocus(display_, &window, &revert);
    // PointerRoot means the focus follows the pointer and names no window.
    if (window == PointerRoot) window = None;
  }
  return read_class_names(display_, window);
}

bool X11Keyboard::is_trusted(bool) { return xtest_; }

}  // namespace platform::x11
