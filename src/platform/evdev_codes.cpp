/*
 * Maps the program's Key values to Linux evdev key codes from linux/input-event-codes.h. The
 * static_assert ties the modifier constants declared in the header to the kernel's values at
 * compile time. Letters, digits, keypad digits and F1–F24 are read from tables by offset. Every
 * other mapped key has its own case, and any unmapped key gives 0.
 */
#include "platform/evdev_codes.hpp"

#include <linux/input-event-codes.h>

// Compilation fails if the modifier codes written in the header ever differ from the kernel's.
static_assert(KEY_LEFTCTRL == platform::EVDEV_LEFT_CONTROL && KEY_LEFTSHIFT == platform::EVDEV_LEFT_SHIFT &&
              KEY_LEFTALT == platform::EVDEV_LEFT_ALT && KEY_LEFTMETA == platform::EVDEV_LEFT_SUPER);

namespace platform {

int evdev_code(Key key) {
  // Evdev numbers keys by keyboard position, so none of these four ranges is contiguous there and
  // tables stand in for arithmetic. Each table must follow the order of its Key range.
  static const int letters[] = {KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I,
                                KEY_J, KEY_K, KEY_L, KEY_M, KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R,
                                KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z};
  static const int digits[] = {KEY_0, KEY_1, KEY_2, KEY_3, KEY_4, KEY_5, KEY_6, KEY_7, KEY_8, KEY_9};
  static const int keypad[] = {KEY_KP0, KEY_KP1, KEY_KP2, KEY_KP3, KEY_KP4,
                               KEY_KP5, KEY_KP6, KEY_KP7, KEY_KP8, KEY_KP9};
  static const int functions[] = {KEY_F1,  KEY_F2,  KEY_F3,  KEY_F4,  KEY_F5,  KEY_F6,  KEY_F7,  KEY_F8,
                                  KEY_F9,  KEY_F10, KEY_F11, KEY_F12, KEY_F13, KEY_F14, KEY_F15, KEY_F16,
                                  KEY_F17, KEY_F18, KEY_F19, KEY_F20, KEY_F21, KEY_F22, KEY_F23, KEY_F24};
  const int k = static_cast<int>(key);
  // For example, Key::C lies two past Key::A, so letters[2] gives KEY_C.
  if (key >= Key::A && key <= Key::Z) return letters[k - static_cast<int>(Key::A)];
  if (key >= Key::Digit0 && key <= Key::Digit9) return digits[k - static_cast<int>(Key::Digit0)];
  if (key >= Key::Numpad0 && key <= Key::Numpad9) return keypad[k - static_cast<int>(Key::Numpad0)];
  if (key >= Key::F1 && key <= Key::F24) return functions[k - static_cast<int>(Key::F1)];
  switch (key) {
    // Several evdev names differ from the Key names: Backquote is KEY_GRAVE, the brackets are
    // KEY_LEFTBRACE and KEY_RIGHTBRACE, and Period is KEY_DOT.
    case Key::Backquote: return KEY_GRAVE;
    case Key::Backslash: return KEY_BACKSLASH;
    case Key::BracketLeft: return KEY_LEFTBRACE;
    case Key::BracketRight: return KEY_RIGHTBRACE;
    case Key::Comma: return KEY_COMMA;
    case Key::Equal: return KEY_EQUAL;
    case Key::Minus: return KEY_MINUS;
    case Key::Period: return KEY_DOT;
    case Key::Quote: return KEY_APOSTROPHE;
    case Key::Semicolon: return KEY_SEMICOLON;
    case Key::Slash: return KEY_SLASH;
    case Key::Backspace: return KEY_BACKSPACE;
    case Key::CapsLock: return KEY_CAPSLOCK;
    case Key::Enter: return KEY_ENTER;
    case Key::Space: return KEY_SPACE;
    case Key::Tab: return KEY_TAB;
    case Key::Delete: return KEY_DELETE;
    case Key::End: return KEY_END;
    case Key::Home: return KEY_HOME;
    case Key::Insert: return KEY_INSERT;
    case Key::PageDown: return KEY_PAGEDOWN;
    case Key::PageUp: return KEY_PAGEUP;
    // Evdev names the Print Screen key KEY_SYSRQ.
    case Key::PrintScreen: return KEY_SYSRQ;
    case Key::ScrollLock: return KEY_SCROLLLOCK;
    case Key::Escape: return KEY_ESC;
    case Key::Pause: return KEY_PAUSE;
    case Key::ArrowDown: return KEY_DOWN;
    case Key::ArrowLeft: return KEY_LEFT;
    case Key::ArrowRight: return KEY_RIGHT;
    case Key::ArrowUp: return KEY_UP;
    case Key::NumLock: return KEY_NUMLOCK;
    case Key::NumpadAdd: return KEY_KPPLUS;
    case Key::NumpadDecimal: return KEY_KPDOT;
    case Key::NumpadDivide: return KEY_KPSLASH;
    case Key::NumpadEnter: return KEY_KPENTER;
    case Key::NumpadEqual: return KEY_KPEQUAL;
    case Key::NumpadMultiply: return KEY_KPASTERISK;
    case Key::NumpadSubtract: return KEY_KPMINUS;
    case Key::AudioVolumeDown: return KEY_VOLUMEDOWN;
    case Key::AudioVolumeUp: return KEY_VOLUMEUP;
    case Key::AudioVolumeMute: return KEY_MUTE;
    // Play and pause map to the separate CD codes, not to KEY_PLAYPAUSE, which only MediaPlayPause
    // uses.
    case Key::MediaPlay: return KEY_PLAYCD;
    case Key::MediaPause: return KEY_PAUSECD;
    case Key::MediaPlayPause: return KEY_PLAYPAUSE;
    case Key::MediaStop: return KEY_STOPCD;
    case Key::MediaTrackNext: return KEY_NEXTSONG;
    case Key::MediaTrackPrevious: return KEY_PREVIOUSSONG;
    // 0 is KEY_RESERVED in evdev, so no real key has that code.
    default: return 0;
  }
}

}  // namespace platform
