#pragma once
// Scriptable pointer, keyboard, hot keys and trust check. Every operation is logged and can
// be made to fail by its method name (failures().set("post_key", "no XTEST")).
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/input.hpp"
#include "platform/sim/failures.hpp"
#include "util/clock.hpp"

namespace platform::sim {

class SimPointer final : public Pointer {
 public:
  util::Result<DesktopPoint> location() override;
  util::Result<DesktopPoint> physical_position() override;

  void set_location(DesktopPoint logical, DesktopPoint physical);
  void set_location(DesktopPoint logical) { set_location(logical, logical); }
  platform::sim::Failures& failures() { return failures_; }

 private:
  std::mutex mutex_;
  DesktopPoint logical_{};
  DesktopPoint physical_{};
  platform::sim::Failures failures_;
};

struct SyntheticKey {
  Key key;
  std::uint8_t modifiers;
  bool down;
  std::chrono::steady_clock::time_point at;  // on the given clock
};

class SimKeyboard final : public Keyboard {
 public:
  explicit SimKeyboard(util::Clock& clock) : clock_(clock) {}

  util::Result<bool> is_key_down(Key key) override;
  util::Result<void> prepare_synthetic() override;
  util::Result<void> post_key(Key key, std::uint8_t modifiers, bool down) override;
  std::vector<std::string> focused_app_names() override;

  void set_focused_app_names(std::vector<std::string> names);
  // The key reads as held until the clock's steady time reaches `until`.
  void hold_until(Key key, std::chrono::steady_clock::time_point until);
  std::vector<SyntheticKey> posted() const;
  int key_state_queries() const;
  platform::sim::Failures& failures() { return failures_; }

 private:
  util::Clock& clock_;
  mutable std::mutex mutex_;
  std::map<Key, std::chrono::steady_clock::time_point> held_until_;
  std::vector<SyntheticKey> posted_;
  std::vector<std::string> focused_names_;
  int queries_ = 0;
  platform::sim::Failures failures_;
};

class SimHotKeys final : public HotKeys {
 public:
  util::Result<void> unregister_all() override;
  util::Result<void> register_combo(KeyCombo combo, HotKeyHandler handler) override;

  // Combinations another program holds: registering them fails.
  void take_by_other(KeyCombo combo);
  std::vector<KeyCombo> registered() const;
  // Calls the handler of a registered combination (on the calling thread); false when none.
  bool press(KeyCombo combo, std::uint32_t time = 0);
  bool release(KeyCombo combo, std::uint32_t time = 0);
  std::vector<std::string> calls() const;
  platform::sim::Failures& failures() { return failures_; }

 private:
  bool deliver(KeyCombo combo, HotKeyEvent event);

  mutable std::mutex mutex_;
  std::vector<std::pair<KeyCombo, HotKeyHandler>> registered_;
  std::vector<KeyCombo> taken_;
  std::vector<std::string> calls_;
  platform::sim::Failures failures_;
};

class SimAccessibility final : public Accessibility {
 public:
  bool is_trusted(bool prompt) override;

  void set_trusted(bool trusted);
  // Threads on which a prompting check ran, in order.
  std::vector<std::thread::id> prompts() const;
  int checks() const;

 private:
  mutable std::mutex mutex_;
  bool trusted_ = true;
  std::vector<std::thread::id> prompts_;
  int checks_ = 0;
};

// "Control+Shift+B" style text of a combination, for logs and messages.
std::string describe(KeyCombo combo);

}  // namespace platform::sim
