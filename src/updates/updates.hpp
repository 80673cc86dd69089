#pragma once
// Update checks and installation: the background schedule, the pending update, the guard
// against a second installation, and the commands get_available_update, check_app_update
// and install_app_update with their events.
//
// Threads: everything runs on the task pool except get_available_update (main thread).
// PENDING is locked only to read, copy or replace it; INSTALLING changes by exchange only.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "updates/self_updater.hpp"
#include "util/result.hpp"

namespace shell {
class App;
}

namespace updates {

inline constexpr const char* kAvailableEvent = "app-update-available";
inline constexpr const char* kProgressEvent = "app-update-progress";
inline constexpr const char* kInstalledEvent = "app-update-installed";

// What the pages learn about an offered update.
struct AppUpdateInfo {
  std::string version;
  std::string current_version;
  std::optional<std::string> notes;

  static AppUpdateInfo from(const Update& update);
  nlohmann::ordered_json to_json() const;
};

// Payload of app-update-progress.
struct Progress {
  std::uint64_t downloaded = 0;
  std::optional<std::uint64_t> total;

  nlohmann::ordered_json to_json() const;
};

// The update offered by the last successful check.
struct PendingUpdate {
  std::mutex mutex;
  std::optional<Update> update;
};
extern PendingUpdate PENDING;
extern std::atomic<bool> INSTALLING;

// Starts the background checks (20 s after start, then 21,600 s after each check ends or is
// skipped) and returns at once.
void start_background_checks(shell::App& app);

// Runs one check, replaces PENDING on success and announces an offered update.
util::Result<std::optional<AppUpdateInfo>> check_now(shell::App& app);
std::optional<AppUpdateInfo> get_available_update();
// Downloads, verifies and installs `update`, sending app-update-progress per chunk.
util::Result<void> install(shell::App& app, const Update& update);
// The install_app_update command: returns only when the installation failed (or, where the
// shell's restart comes back, after the restart was requested).
util::Result<nlohmann::ordered_json> install_app_update(shell::App& app);
util::Result<nlohmann::ordered_json> check_app_update(shell::App& app);

}  // namespace updates
