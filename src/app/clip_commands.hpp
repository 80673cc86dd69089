#pragma once
// Commands that list, read, count, change and delete clips: get_clips,
// get_clips_by_category, get_clip_content, get_clip_stats, toggle_pin, toggle_save,
// update_clip_category, set_clip_timer, delete_clip, clear_all_clips.
#include <cstdint>
#include <optional>

#include "app/command_registry.hpp"

namespace app {

void register_clip_commands(CommandRegistry& registry);

// Expiry for a timer of `duration_secs` from `now_secs` (clamped to 0 when negative); none
// for no duration, 0 or less. Saturates instead of overflowing.
std::optional<std::int64_t> timer_expiry(std::int64_t now_secs, std::optional<std::int64_t> duration_secs);

}  // namespace app
