#pragma once
// Global shortcuts in a Wayland session: the GlobalShortcuts portal binds each shortcut by its
// id, with the combination as the preferred trigger; the desktop decides the trigger, and its
// Activated and Deactivated signals are the presses and releases. Where no portal exists the
// shortcuts cannot be registered, and the error says which command to bind instead.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/input.hpp"
#include "platform/portal/portal_bus.hpp"

namespace platform::portal {

class PortalHotKeys final : public HotKeys {
 public:
  // Registers `app_id` (the name of the installed desktop file, without ".desktop") with the
  // portal host where it keeps a registry; an error when there is no GlobalShortcuts portal.
  static util::Result<std::unique_ptr<PortalHotKeys>> open(PortalBus& bus, const std::string& app_id);
  ~PortalHotKeys() override;

  util::Result<void> unregister_all() override;
  util::Result<void> register_combo(KeyCombo combo, HotKeyHandler handler) override;
  util::Result<void> register_named(KeyCombo combo, const HotKeyName& name, HotKeyHandler handler) override;
  std::optional<std::string> assigned_trigger(const std::string& id) override;

 private:
  struct Binding {
    KeyCombo combo;
    HotKeyName name;
    HotKeyHandler handler;
    std::string assigned;  // the desktop's description of the trigger; empty until told
  };

  explicit PortalHotKeys(PortalBus& bus);
  // A new session with every binding (a session binds its shortcuts once). Holds calls_.
  util::Result<void> bind_all();
  void close_session();  // holds calls_
  void on_signal(GVariant* parameters, HotKeyState state);
  void take_assigned(GVariant* shortcuts);  // a(sa{sv})

  PortalBus& bus_;
  // Held through each registration's bus calls; never by the signal handlers (bus thread).
  std::mutex calls_;
  std::mutex state_;  // bindings_ and session_, held only to read or change them
  std::vector<Binding> bindings_;
  std::string session_;
  unsigned activated_ = 0, deactivated_ = 0, changed_ = 0;
};

// The hot-key service of a Wayland desktop without the portal: every registration fails with
// the advice to bind the command line's action in the desktop's keyboard settings.
class UnboundHotKeys final : public HotKeys {
 public:
  util::Result<void> unregister_all() override { return {}; }
  util::Result<void> register_combo(KeyCombo combo, HotKeyHandler handler) override;
  util::Result<void> register_named(KeyCombo combo, const HotKeyName& name, HotKeyHandler handler) override;
};

// The advice for the shortcut `id` ("toggle-popup": bind "quorvel --toggle-popup").
std::string unbound_advice(const std::string& id);

}  // namespace platform::portal
