#pragma once
// The desktop's self-updater: release description over HTTPS, semantic-version order, the
// platform entry, download with progress, minisign verification, then the folder swap.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "updates/http.hpp"
#include "updates/installer.hpp"
#include "updates/self_updater.hpp"

namespace shell {
struct AppConfig;
}

namespace updates {

inline constexpr const char* kPlatform = "linux-x86_64";

struct NativeSettings {
  std::vector<std::string> endpoints;
  std::string public_key;       // minisign public key (file text, its base64 or the key line)
  std::string current_version;
  std::string platform = kPlatform;
  std::string ca_file;          // extra CA bundle to trust; empty: the system's
  std::filesystem::path executable;  // the running program; empty: /proc/self/exe
  HttpLimits check_limits{std::chrono::seconds(30), std::chrono::seconds(60), 1024,
                          std::chrono::seconds(60), std::uint64_t(1) << 20};
  HttpLimits download_limits{std::chrono::seconds(30), std::chrono::seconds(3600), 1024,
                             std::chrono::seconds(60), std::uint64_t(512) << 20};
  ExtractLimits extract_limits;
};

NativeSettings settings_from(const shell::AppConfig& config);

// Fails with the configuration's error text (no endpoints, not https, unreadable key).
util::Result<std::shared_ptr<SelfUpdater>> make_native_updater(NativeSettings settings);

// Removes the staging folders that interrupted installs left beside the running program's
// bundle (nothing when it runs from no bundle the user may replace).
void remove_interrupted_installs();

// The running program's path, read once from /proc/self/exe (later reads would show the
// replaced file).
const std::filesystem::path& running_executable();

}  // namespace updates
