#pragma once
// Synthetic keys in a Wayland session through the RemoteDesktop portal (GNOME, KDE): a
// keyboard-only session, started once per run. The desktop asks the user the first time; its
// restore token, kept in a file of the user's own, lets later runs start without asking.
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/input.hpp"
#include "platform/portal/portal_bus.hpp"

namespace platform::portal {

class PortalKeyboard final : public Keyboard, public Accessibility {
 public:
  PortalKeyboard(PortalBus& bus, std::filesystem::path token_file);
  ~PortalKeyboard() override;

  // The portal cannot tell; keys read as up.
  util::Result<bool> is_key_down(Key key) override;
  // Starts the session when there is none (this may wait for the user's consent).
  util::Result<void> prepare_synthetic() override;
  util::Result<void> post_key(Key key, std::uint8_t modifiers, bool down) override;
  // A paste road exists: the desktop has the RemoteDesktop portal.
  bool is_trusted(bool prompt) override;

 private:
  util::Result<void> start_session();  // holds mutex_
  util::Result<void> notify(int evdev, bool down);
  std::string read_token() const;
  void write_token(const std::string& token) const;

  PortalBus& bus_;
  const std::filesystem::path token_file_;
  std::mutex mutex_;
  std::string session_;
  std::shared_ptr<std::atomic<bool>> session_ended_ = std::make_shared<std::atomic<bool>>(false);
  unsigned closed_ = 0;
  std::vector<int> pressed_modifiers_;  // pressed by post_key for the current chord
};

}  // namespace platform::portal
