/*
 * Maps platform modifier bits to X modifier masks and back, using the bits this server's modifier
 * map gives to Alt, Super and NumLock. It also lists the key codes that act as Shift, Control, Alt
 * or Super.
 */
#include "platform/x11/x11_modifiers.hpp"

#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include "platform/input.hpp"

namespace platform::x11 {

unsigned int ModifierLayout::mask_of(std::uint8_t m) const {
  unsigned int mask = 0;
  if (m & mods::Shift) mask |= ShiftMask;
  if (m & mods::Control) mask |= ControlMask;
  if (m & mods::Alt) mask |= alt;
  if (m & mods::Super) mask |= super;
  return mask;
}

std::uint8_t ModifierLayout::modifiers_of(unsigned int state) const {
  std::uint8_t m = 0;
  if (state & ShiftMask) m |= mods::Shift;
  if (state & ControlMask) m |= mods::Control;
  if (state & alt) m |= mods::Alt;
  if (state & super) m |= mods::Super;
  return m;
}

ModifierLayout read_modifier_layout(Display* display) {
  ModifierLayout layout;
  XModifierKeymap* map = XGetModifierMapping(display);
  // Without a map the defaults stay: Alt on Mod1, Super on Mod4, NumLock on Mod2, and no modifier
  // keys.
  if (!map) return layout;
  const KeyCode alt = XKeysymToKeycode(display, XK_Alt_L);
  const KeyCode super = XKeysymToKeycode(display, XK_Super_L);
  const KeyCode num = XKeysymToKeycode(display, XK_Num_Lock);
  // The map is 8 rows of max_keypermod codes each. With 2 per row, for example, Mod1's second key
  // sits at 3*2+1 = 7.
  auto code_at = [map](int index, int k) { return map->modifiermap[index * map->max_keypermod + k]; };
  // Alt, Super and NumLock are looked up only in Mod1 to Mod5. A key that appears in several rows
  // ends up with the highest one.
  for (int index = Mod1MapIndex; index < 8; ++index) {
    for (int k = 0; k < map->max_keypermod; ++k) {
      const KeyCode code = code_at(index, k);
      if (!code) continue;
      if (code == alt) layout.alt = 1u << index;
      if (code == super) layout.super = 1u << index;
      if (code == num) layout.num_lock = 1u << index;
    }
  }
  for (int index = 0; index < 8; ++index) {
    const unsigned int bit = 1u << index;
    // The Lock and NumLock rows are left out, so post_key never releases those keys.
    if (index != ShiftMapIndex && index != ControlMapIndex && bit != layout.alt && bit != layout.super) continue;
    for (int k = 0; k < map->max_keypermod; ++k)
      if (KeyCode code = code_at(index, k)) layout.modifier_keys.push_back(code);
  }
  XFreeModifiermap(map);
  return layout;
}

}  // namespace platform::x11
