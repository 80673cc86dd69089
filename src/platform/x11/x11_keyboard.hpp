#pragma once
// Key state and synthetic keys (XTest) on a connection of their own; trust = XTEST present.
#include <X11/Xlib.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/input.hpp"
#include "platform/x11/x11_modifiers.hpp"

namespace platform::x11 {

class X11Keyboard final : public Keyboard, public Accessibility {
 public:
  static util::Result<std::unique_ptr<X11Keyboard>> open(const char* display_name = nullptr);
  ~X11Keyboard() override;

  util::Result<bool> is_key_down(Key key) override;
  util::Result<void> prepare_synthetic() override;
  util::Result<void> post_key(Key key, std::uint8_t modifiers, bool down) override;
  // WM_CLASS of the window manager's active window, or of the input focus without one.
  std::vector<std::string> focused_app_names() override;
  // Synthetic keys need the XTEST extension; there is nothing to ask the user.
  bool is_trusted(bool prompt) override;

 private:
  X11Keyboard(Display* display, bool xtest);
  std::vector<KeyCode> modifier_codes(std::uint8_t modifiers) const;

  std::mutex mutex_;
  Display* display_;
  const bool xtest_;
  const Atom net_active_window_;
  ModifierLayout layout_;
  std::vector<KeyCode> pressed_modifiers_;  // pressed by post_key for the current chord
};

}  // namespace platform::x11
