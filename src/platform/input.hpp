#pragma once
// Pointer, keyboard state, synthetic keys, global hot keys and the synthetic-input trust
// check. Keys are physical keys (their position on the keyboard, not the symbol printed).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace platform {

enum class Key : std::uint16_t {
  // letters and digits
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
  // punctuation
  Backquote, Backslash, BracketLeft, BracketRight, Comma, Equal, Minus, Period, Quote,
  Semicolon, Slash,
  // editing
  Backspace, CapsLock, Enter, Space, Tab, Delete, End, Home, Insert, PageDown, PageUp,
  PrintScreen, ScrollLock, Escape, Pause,
  // arrows
  ArrowDown, ArrowLeft, ArrowRight, ArrowUp,
  // keypad
  NumLock, Numpad0, Numpad1, Numpad2, Numpad3, Numpad4, Numpad5, Numpad6, Numpad7, Numpad8,
  Numpad9, NumpadAdd, NumpadDecimal, NumpadDivide, NumpadEnter, NumpadEqual, NumpadMultiply,
  NumpadSubtract,
  // function keys
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, F13, F14, F15, F16, F17, F18, F19, F20,
  F21, F22, F23, F24,
  // media
  AudioVolumeDown, AudioVolumeUp, AudioVolumeMute, MediaPlay, MediaPause, MediaPlayPause,
  MediaStop, MediaTrackNext, MediaTrackPrevious,
};

// Modifier bits of a key combination.
namespace mods {
inline constexpr std::uint8_t Alt = 1;
inline constexpr std::uint8_t Control = 2;
inline constexpr std::uint8_t Shift = 4;
inline constexpr std::uint8_t Super = 8;
}  // namespace mods

struct KeyCombo {
  std::uint8_t modifiers = 0;
  Key key = Key::A;
  bool operator==(const KeyCombo&) const = default;
};

// Logical desktop points: global coordinates, origin top-left, y downwards.
struct DesktopPoint {
  double x = 0;
  double y = 0;
};

class Pointer {
 public:
  virtual ~Pointer() = default;
  // The pointer in logical desktop points.
  virtual util::Result<DesktopPoint> location() = 0;
  // The pointer in physical pixels of the desktop.
  virtual util::Result<DesktopPoint> physical_position() = 0;
};

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // Whether the physical key is held down now.
  virtual util::Result<bool> is_key_down(Key key) = 0;
  // Makes sure synthetic keys can be posted; an error means nothing would be.
  virtual util::Result<void> prepare_synthetic() = 0;
  // Posts one synthetic key event with exactly `modifiers` held: on a press, modifiers the
  // user still holds and that are not asked for are released first, and the asked-for ones
  // are pressed; on the release they are let go again.
  virtual util::Result<void> post_key(Key key, std::uint8_t modifiers, bool down) = 0;
  // The names of the application whose window has the keyboard focus, as the desktop gives
  // them (X11: the WM_CLASS instance and class; Wayland: the app id); empty when unknown.
  virtual std::vector<std::string> focused_app_names() { return {}; }
};

enum class HotKeyState { Pressed, Released };

struct HotKeyEvent {
  HotKeyState state = HotKeyState::Pressed;
  std::uint32_t time = 0;  // the desktop's event time stamp, 0 when unknown
};

// Called on the hot-key service's own thread; callers forward to where they need it.
using HotKeyHandler = std::function<void(const HotKeyEvent&)>;

struct HotKeyName {
  std::string id;           // "toggle-popup", "paste-next"
  std::string description;  // shown by the desktop's settings
};

class HotKeys {
 public:
  virtual ~HotKeys() = default;
  // Removes every registration of this program.
  virtual util::Result<void> unregister_all() = 0;
  // Registers a combination; fails when the desktop refuses it (taken by another program) or
  // this program already registered it. A held key gives one press, then one release.
  virtual util::Result<void> register_combo(KeyCombo combo, HotKeyHandler handler) = 0;
  // The same with a stable id and a description for desktops that list the shortcuts of each
  // program (the GlobalShortcuts portal); the combination is then only the preferred trigger.
  virtual util::Result<void> register_named(KeyCombo combo, const HotKeyName& name, HotKeyHandler handler) {
    (void)name;
    return register_combo(combo, std::move(handler));
  }
  // The trigger the desktop assigned to the shortcut `id`, in its own words, where the desktop
  // assigns them; none where the registered combination is the trigger.
  virtual std::optional<std::string> assigned_trigger(const std::string& id) {
    (void)id;
    return std::nullopt;
  }
};

class Accessibility {
 public:
  virtual ~Accessibility() = default;
  // Whether this process may post synthetic keys; `prompt` asks the user where the desktop
  // has such a request.
  virtual bool is_trusted(bool prompt) = 0;
};

}  // namespace platform
