#include "platform/sim/sim_input.hpp"

#include <algorithm>

namespace platform::sim {

util::Result<DesktopPoint> SimPointer::location() {
  if (auto e = failures_.get("location")) return util::err(*e);
  std::lock_guard lock(mutex_);
  return logical_;
}

util::Result<DesktopPoint> SimPointer::physical_position() {
  if (auto e = failures_.get("physical_position")) return util::err(*e);
  std::lock_guard lock(mutex_);
  return physical_;
}

void SimPointer::set_location(DesktopPoint logical, DesktopPoint physical) {
  std::lock_guard lock(mutex_);
  logical_ = logical;
  physical_ = physical;
}

util::Result<bool> SimKeyboard::is_key_down(Key key) {
  std::lock_guard lock(mutex_);
  ++queries_;
  if (auto e = failures_.get("is_key_down")) return util::err(*e);
  auto it = held_until_.find(key);
  return it != held_until_.end() && clock_.steady_now() < it->second;
}

util::Result<void> SimKeyboard::prepare_synthetic() {
  if (auto e = failures_.get("prepare_synthetic")) return util::err(*e);
  return {};
}

util::Result<void> SimKeyboard::post_key(Key key, std::uint8_t modifiers, bool down) {
  if (auto e = failures_.get("post_key")) return util::err(*e);
  std::lock_guard lock(mutex_);
  posted_.push_back({key, modifiers, down, clock_.steady_now()});
  return {};
}

void SimKeyboard::hold_until(Key key, std::chrono::steady_clock::time_point until) {
  std::lock_guard lock(mutex_);
  held_until_[key] = until;
}

std::vector<SyntheticKey> SimKeyboard::posted() const {
  std::lock_guard lock(mutex_);
  return posted_;
}

std::vector<std::string> SimKeyboard::focused_app_names() {
  std::lock_guard lock(mutex_);
  return focused_names_;
}

void SimKeyboard::set_focused_app_names(std::vector<std::string> names) {
  std::lock_guard lock(mutex_);
  focused_names_ = std::move(names);
}

int SimKeyboard::key_state_queries() const {
  std::lock_guard lock(mutex_);
  return queries_;
}

util::Result<void> SimHotKeys::unregister_all() {
  std::lock_guard lock(mutex_);
  calls_.push_back("unregister_all");
  if (auto e = failures_.get("unregister_all")) return util::err(*e);
  registered_.clear();
  return {};
}

util::Result<void> SimHotKeys::register_combo(KeyCombo combo, HotKeyHandler handler) {
  std::lock_guard lock(mutex_);
  calls_.push_back("register_combo " + describe(combo));
  if (auto e = failures_.get("register_combo")) return util::err(*e);
  if (std::find(taken_.begin(), taken_.end(), combo) != taken_.end())
    return util::err(describe(combo) + " is taken by another program");
  for (const auto& [c, _] : registered_)
    if (c == combo) return util::err(describe(combo) + " is already registered");
  registered_.emplace_back(combo, std::move(handler));
  return {};
}

void SimHotKeys::take_by_other(KeyCombo combo) {
  std::lock_guard lock(mutex_);
  taken_.push_back(combo);
}

std::vector<KeyCombo> SimHotKeys::registered() const {
  std::lock_guard lock(mutex_);
  std::vector<KeyCombo> out;
  for (const auto& [c, _] : registered_) out.push_back(c);
  return out;
}

bool SimHotKeys::deliver(KeyCombo combo, HotKeyEvent event) {
  HotKeyHandler handler;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [c, h] : registered_)
      if (c == combo) handler = h;
  }
  if (!handler) return false;
  handler(event);
  return true;
}

bool SimHotKeys::press(KeyCombo combo, std::uint32_t time) { return deliver(combo, {HotKeyState::Pressed, time}); }
bool SimHotKeys::release(KeyCombo combo, std::uint32_t time) { return deliver(combo, {HotKeyState::Released, time}); }

std::vector<std::string> SimHotKeys::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

bool SimAccessibility::is_trusted(bool prompt) {
  std::lock_guard lock(mutex_);
  ++checks_;
  if (prompt) prompts_.push_back(std::this_thread::get_id());
  return trusted_;
}

void SimAccessibility::set_trusted(bool trusted) {
  std::lock_guard lock(mutex_);
  trusted_ = trusted;
}

std::vector<std::thread::id> SimAccessibility::prompts() const {
  std::lock_guard lock(mutex_);
  return prompts_;
}

int SimAccessibility::checks() const {
  std::lock_guard lock(mutex_);
  return checks_;
}

std::string describe(KeyCombo combo) {
  std::string out;
  if (combo.modifiers & mods::Super) out += "Super+";
  if (combo.modifiers & mods::Control) out += "Control+";
  if (combo.modifiers & mods::Alt) out += "Alt+";
  if (combo.modifiers & mods::Shift) out += "Shift+";
  return out + "key" + std::to_string(static_cast<int>(combo.key));
}

}  // namespace platform::sim
