#pragma once
// The notch island: the entry points the rest of the program calls.
#include "app/command_registry.hpp"
#include "notch/announce.hpp"
#include "notch/island.hpp"

namespace notch {

// get_notch_metrics, get_notch_island, set_notch_island, notch_open, notch_restore_focus,
// get_notch_thumb, get_notch_timers, get_notch_snapshot, get_notch_queue, notch_copy_clip.
void register_commands(app::CommandRegistry& registry);

}  // namespace notch
