#pragma once
// Synthetic keys on wlroots compositors: a virtual keyboard (zwp_virtual_keyboard_v1) on a
// connection of its own, with the seat's own keymap, so key codes mean what the user's
// keyboard means. Keys go to the focused window; the compositor asks nobody.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/input.hpp"
#include "platform/wayland/wl_connection.hpp"

struct wl_seat;
struct wl_keyboard;
struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;

namespace platform::wayland {

class WaylandKeyboard final : public Keyboard, public Accessibility {
 public:
  // Fails where the compositor offers no virtual keyboard or no seat with a keyboard.
  static util::Result<std::unique_ptr<WaylandKeyboard>> open(const std::string& display_name = "");
  ~WaylandKeyboard() override;

  // Wayland tells no client the state of keys it does not focus: keys read as up.
  util::Result<bool> is_key_down(Key key) override;
  util::Result<void> prepare_synthetic() override;
  util::Result<void> post_key(Key key, std::uint8_t modifiers, bool down) override;
  bool is_trusted(bool prompt) override;

 private:
  explicit WaylandKeyboard(std::unique_ptr<Connection> connection);
  static void on_keymap(void* data, wl_keyboard* keyboard, std::uint32_t format, std::int32_t fd, std::uint32_t size);

  std::unique_ptr<Connection> connection_;
  wl_seat* seat_ = nullptr;
  wl_keyboard* seat_keyboard_ = nullptr;
  zwp_virtual_keyboard_manager_v1* manager_ = nullptr;
  zwp_virtual_keyboard_v1* keyboard_ = nullptr;
  bool keymap_sent_ = false;
  std::mutex mutex_;
  std::vector<int> pressed_modifiers_;  // evdev codes pressed for the current chord
};

}  // namespace platform::wayland
