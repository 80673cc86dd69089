#pragma once
// The notch island's window and switches: detection and the reconciliation step that
// creates, frames, shows and hides the `notch` window, and the notch_island setting.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "database/db_state.hpp"
#include "notch/geometry.hpp"
#include "shell/shell.hpp"
#include "util/result.hpp"

namespace notch {

inline constexpr const char* NOTCH_LABEL = "notch";
inline constexpr const char* NOTCH_ISLAND_KEY = "notch_island";
inline constexpr const char* MSG_WINDOW_FAILED = "[quorvel] notch window failed: ";

// The last detection found a monitor with a camera housing.
inline std::atomic<bool> SUPPORTED{false};
// The island is switched on (setting notch_island).
inline std::atomic<bool> ENABLED{true};

// Starts the tracker thread; an error when it cannot be started.
using TrackerSpawner = std::function<util::Result<void>(shell::App&)>;

namespace mac {

// Present exactly while the island is live. Written only by sync, on the main thread.
struct GeometryCell {
  std::mutex mutex;
  std::optional<Geometry> value;
};
inline GeometryCell GEOMETRY;

// A copy of the live geometry, taken under its lock.
std::optional<Geometry> current_geometry();

// Detection, then the window brought in line with it. Main thread only; other threads post it.
void sync(shell::App& app);

// Builds the hidden `notch` window for the geometry.
util::Result<std::shared_ptr<shell::Window>> create_window(shell::App& app, const Geometry& g);

// Posts sync to the main thread.
void post_sync(shell::App& app);

util::Result<void> spawn_tracker(shell::App& app);

}  // namespace mac

// The setup step: reads the setting, runs sync, starts the tracker. Main thread.
util::Result<void> init(shell::App& app, const TrackerSpawner& spawn = mac::spawn_tracker);

bool is_live();

// NotchMetrics of the live geometry, or null.
nlohmann::ordered_json get_notch_metrics();
// [SUPPORTED, ENABLED].
nlohmann::ordered_json get_notch_island();
// Writes the setting, switches the island and posts sync; "failed to set setting: ..." when
// the write fails (nothing else changes then).
util::Result<void> set_notch_island(shell::App& app, database::DbState& db, bool enable);

}  // namespace notch
