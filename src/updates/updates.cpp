/*
 * Keeps the last check's update in PENDING and the install guard in INSTALLING, and runs the check
 * and install commands. check_now stores every successful check's result, an empty one included,
 * then announces an offer. install_app_update claims INSTALLING, then installs the pending update,
 * checking first when there is none. It emits the installed event, waits and asks the shell to
 * restart. Each failure after the claim goes through fail, which releases the guard.
 */
#include "updates/updates.hpp"

#include <iostream>

#include "shell/shell.hpp"

namespace updates {

PendingUpdate PENDING;
std::atomic<bool> INSTALLING{false};

namespace {

constexpr auto kRestartDelay = std::chrono::milliseconds(400);

// Returns a copy, so the installation works on it while a later check may replace PENDING.
std::optional<Update> copy_pending() {
  std::lock_guard lock(PENDING.mutex);
  return PENDING.update;
}

}  // namespace

AppUpdateInfo AppUpdateInfo::from(const Update& update) {
  return AppUpdateInfo{update.version, update.current_version, update.notes};
}

nlohmann::ordered_json AppUpdateInfo::to_json() const {
  nlohmann::ordered_json j;
  j["version"] = version;
  j["currentVersion"] = current_version;
  j["notes"] = notes ? nlohmann::ordered_json(*notes) : nlohmann::ordered_json(nullptr);
  return j;
}

nlohmann::ordered_json Progress::to_json() const {
  nlohmann::ordered_json j;
  j["downloaded"] = downloaded;
  j["total"] = total ? nlohmann::ordered_json(*total) : nlohmann::ordered_json(nullptr);
  return j;
}

util::Result<std::optional<AppUpdateInfo>> check_now(shell::App& app) {
  auto updater = obtain_updater(app);
  if (!updater) return util::err(updater.error());
  auto found = (*updater)->check();
  if (!found) return util::err(found.error());

  std::optional<AppUpdateInfo> info;
  if (*found) info = AppUpdateInfo::from(**found);
  {
    std::lock_guard lock(PENDING.mutex);
    PENDING.update = std::move(*found);
  }
  // The event is sent after the lock is released.
  if (info) (void)app.emit(kAvailableEvent, info->to_json());
  return info;
}

std::optional<AppUpdateInfo> get_available_update() {
  std::lock_guard lock(PENDING.mutex);
  if (!PENDING.update) return std::nullopt;
  return AppUpdateInfo::from(*PENDING.update);
}

util::Result<void> install(shell::App& app, const Update& update) {
  // An update without a source is installed by a freshly obtained updater.
  std::shared_ptr<SelfUpdater> source = update.source;
  if (!source) {
    auto obtained = obtain_updater(app);
    if (!obtained) return util::err(obtained.error());
    source = *obtained;
  }
  std::uint64_t downloaded = 0;
  auto on_chunk = [&](std::uint64_t length, std::optional<std::uint64_t> total) {
    // Chunk lengths arrive already coalesced; downloaded is their running sum and is sent with
    // each event.
    downloaded += length;
    (void)app.emit(kProgressEvent, Progress{downloaded, total}.to_json());
  };
  return source->download_and_install(update, on_chunk, [] {});
}

util::Result<nlohmann::ordered_json> check_app_update(shell::App& app) {
  auto info = check_now(app);
  if (!info) return util::err(info.error());
  if (!*info) return nlohmann::ordered_json(nullptr);
  return info->value().to_json();
}

util::Result<nlohmann::ordered_json> install_app_update(shell::App& app) {
  // exchange returns the previous value, so true means another installation holds the guard.
  if (INSTALLING.exchange(true)) return util::err("An update is already being installed.");
  auto fail = [](std::string text) -> util::Result<nlohmann::ordered_json> {
    INSTALLING.exchange(false);
    return util::err(std::move(text));
  };

  auto update = copy_pending();
  if (!update) {
    auto checked = check_now(app);
    if (!checked) return fail(checked.error());
    // check_now stored its result in PENDING, so the update is read again from there.
    update = copy_pending();
    if (!update) return fail("Quorvel is already up to date.");
  }

  auto installed = install(app, *update);
  if (!installed) return fail(installed.error());

  (void)app.emit(kInstalledEvent, nullptr);
  app.clock().sleep_for(kRestartDelay);
  auto restarted = app.restart();
  // A restart that comes back with an error releases the guard and reports the text.
  if (!restarted) {
    std::string text = "[quorvel] restart failed: " + restarted.error();
    std::cerr << text << '\n';
    return fail(text);
  }
  return nlohmann::ordered_json(nullptr);
}

}  // namespace updates
