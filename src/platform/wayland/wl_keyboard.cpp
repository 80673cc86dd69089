#include "platform/wayland/wl_keyboard.hpp"

#include <unistd.h>
#include <wayland-client.h>

#include <chrono>
#include <future>
#include <memory>
#include <utility>

#include "platform/evdev_codes.hpp"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

namespace platform::wayland {

namespace {

// The core modifier bits of an XKB keymap, in its fixed order (Shift, Lock, Control, Mod1..5).
constexpr std::uint32_t kXkbShift = 1u << 0, kXkbControl = 1u << 2, kXkbAlt = 1u << 3, kXkbSuper = 1u << 6;

std::uint32_t now_ms() {
  using namespace std::chrono;
  return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void ignore_enter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
void ignore_leave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
void ignore_key(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void ignore_modifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void ignore_repeat(void*, wl_keyboard*, std::int32_t, std::int32_t) {}

}  // namespace

void WaylandKeyboard::on_keymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
  auto* self = static_cast<WaylandKeyboard*>(data);
  // The seat's keymap goes to the virtual keyboard as it came (libwayland sends a copy of fd),
  // once: the compositor announces a keymap again whenever the seat's active keyboard changes,
  // ours included, and answering each would never end.
  if (self->keyboard_ && !self->keymap_sent_ && format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
    zwp_virtual_keyboard_v1_keymap(self->keyboard_, format, fd, size);
    self->keymap_sent_ = true;
  }
  close(fd);
}

util::Result<std::unique_ptr<WaylandKeyboard>> WaylandKeyboard::open(const std::string& display_name) {
  auto connection = Connection::open(display_name);
  if (!connection) return util::err(connection.error());
  std::unique_ptr<WaylandKeyboard> k(new WaylandKeyboard(std::move(*connection)));
  auto manager = k->connection_->find(zwp_virtual_keyboard_manager_v1_interface.name);
  auto seat = k->connection_->find(wl_seat_interface.name);
  if (!manager) return util::err("the compositor offers no virtual keyboard");
  if (!seat) return util::err("the compositor has no seat");
  k->manager_ = reinterpret_cast<zwp_virtual_keyboard_manager_v1*>(
      k->connection_->bind(*manager, &zwp_virtual_keyboard_manager_v1_interface, 1));
  k->seat_ = reinterpret_cast<wl_seat*>(k->connection_->bind(*seat, &wl_seat_interface, 5));
  k->keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(k->manager_, k->seat_);
  static const wl_keyboard_listener listener{on_keymap, ignore_enter, ignore_leave, ignore_key, ignore_modifiers,
                                             ignore_repeat};
  k->seat_keyboard_ = wl_seat_get_keyboard(k->seat_);
  wl_keyboard_add_listener(k->seat_keyboard_, &listener, k.get());
  if (!k->connection_->roundtrip() || !k->connection_->roundtrip())
    return util::err("the Wayland display closed the connection");
  if (!k->keymap_sent_) return util::err("the seat has no keyboard keymap");
  k->connection_->start("qv-wl-keys", {});
  return k;
}

WaylandKeyboard::WaylandKeyboard(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}

WaylandKeyboard::~WaylandKeyboard() {
  connection_->stop();
  if (keyboard_) zwp_virtual_keyboard_v1_destroy(keyboard_);
  if (seat_keyboard_) {
    if (wl_keyboard_get_version(seat_keyboard_) >= WL_KEYBOARD_RELEASE_SINCE_VERSION) wl_keyboard_release(seat_keyboard_);
    else wl_keyboard_destroy(seat_keyboard_);
  }
  if (manager_) zwp_virtual_keyboard_manager_v1_destroy(manager_);
  if (seat_) {
    if (wl_seat_get_version(seat_) >= WL_SEAT_RELEASE_SINCE_VERSION) wl_seat_release(seat_);
    else wl_seat_destroy(seat_);
  }
  wl_display_flush(connection_->display());
}

util::Result<bool> WaylandKeyboard::is_key_down(Key) { return false; }

util::Result<void> WaylandKeyboard::prepare_synthetic() {
  if (!connection_->alive()) return util::err("the Wayland display closed the connection");
  return {};
}

bool WaylandKeyboard::is_trusted(bool) { return connection_->alive(); }

util::Result<void> WaylandKeyboard::post_key(Key key, std::uint8_t modifiers, bool down) {
  if (auto ready = prepare_synthetic(); !ready) return ready;
  std::lock_guard lock(mutex_);
  std::vector<int> codes;
  std::uint32_t mask = 0;
  if (down) {
    const std::pair<std::uint8_t, std::pair<int, std::uint32_t>> order[] = {
        {mods::Control, {EVDEV_LEFT_CONTROL, kXkbControl}},
        {mods::Shift, {EVDEV_LEFT_SHIFT, kXkbShift}},
        {mods::Alt, {EVDEV_LEFT_ALT, kXkbAlt}},
        {mods::Super, {EVDEV_LEFT_SUPER, kXkbSuper}}};
    for (const auto& [bit, code_mask] : order) {
      if (!(modifiers & bit)) continue;
      codes.push_back(code_mask.first);
      mask |= code_mask.second;
    }
    pressed_modifiers_ = codes;
  }
  const int code = evdev_code(key);
  std::vector<int> released = down ? std::vector<int>{} : std::exchange(pressed_modifiers_, {});
  auto sent = std::make_shared<std::promise<void>>();
  const bool posted = connection_->post([this, sent, down, codes, mask, code, released] {
    const std::uint32_t t = now_ms();
    if (down) {
      for (int m : codes) zwp_virtual_keyboard_v1_key(keyboard_, t, std::uint32_t(m), WL_KEYBOARD_KEY_STATE_PRESSED);
      zwp_virtual_keyboard_v1_modifiers(keyboard_, mask, 0, 0, 0);
      zwp_virtual_keyboard_v1_key(keyboard_, t, std::uint32_t(code), WL_KEYBOARD_KEY_STATE_PRESSED);
    } else {
      zwp_virtual_keyboard_v1_key(keyboard_, t, std::uint32_t(code), WL_KEYBOARD_KEY_STATE_RELEASED);
      for (auto it = released.rbegin(); it != released.rend(); ++it)
        zwp_virtual_keyboard_v1_key(keyboard_, t, std::uint32_t(*it), WL_KEYBOARD_KEY_STATE_RELEASED);
      zwp_virtual_keyboard_v1_modifiers(keyboard_, 0, 0, 0, 0);
    }
    wl_display_flush(connection_->display());
    sent->set_value();
  });
  if (!posted || sent->get_future().wait_for(std::chrono::seconds(1)) != std::future_status::ready)
    return util::err("the Wayland display closed the connection");
  return {};
}

}  // namespace platform::wayland
