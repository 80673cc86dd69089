#pragma once
// Global hot keys: passive key grabs on the root window, one per lock-key state (none,
// CapsLock, NumLock, both), with detectable autorepeat so a held key is one press. A thread
// of its own reads the connection and calls the handlers.
#include <X11/Xlib.h>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/input.hpp"
#include "platform/x11/x11_modifiers.hpp"

namespace platform::x11 {

class X11HotKeys final : public HotKeys {
 public:
  static util::Result<std::unique_ptr<X11HotKeys>> open(const char* display_name = nullptr);
  ~X11HotKeys() override;

  util::Result<void> unregister_all() override;
  util::Result<void> register_combo(KeyCombo combo, HotKeyHandler handler) override;

 private:
  struct Registration {
    KeyCombo combo;
    KeyCode code;
    unsigned int mask;
    HotKeyHandler handler;
    bool down = false;
  };

  X11HotKeys(Display* display, int wake_read, int wake_write);
  std::vector<unsigned int> lock_variants() const;
  void ungrab(const Registration& r);
  void run();
  void wake();
  // Handles one event under the lock; the handler to call afterwards, if any.
  std::function<void()> handle(const XEvent& event);

  std::mutex mutex_;
  Display* display_;
  Window root_;
  ModifierLayout layout_;
  std::vector<Registration> registrations_;
  int wake_read_, wake_write_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace platform::x11
