#pragma once
// The command catalogue: every command name the pages may call, with its route, and the
// registry that holds the bodies of all of them.
#include <string>
#include <vector>

#include "app/command_registry.hpp"

namespace app {

struct CatalogueEntry {
  const char* name;
  Route route;
};

inline constexpr CatalogueEntry COMMAND_CATALOGUE[] = {
    {"get_clips", Route::Task},
    {"get_clips_by_category", Route::Task},
    {"get_clip_content", Route::Task},
    {"get_clip_stats", Route::Task},
    {"toggle_pin", Route::Sync},
    {"toggle_save", Route::Sync},
    {"update_clip_category", Route::Sync},
    {"set_clip_timer", Route::Sync},
    {"delete_clip", Route::Sync},
    {"clear_all_clips", Route::Sync},
    {"get_clipboard_paused", Route::Sync},
    {"set_clipboard_paused", Route::Sync},
    {"get_store_status", Route::Sync},
    {"download_image", Route::Sync},
    {"reveal_file", Route::Sync},
    {"copy_clip", Route::Serial},
    {"copy_clip_by_id", Route::Serial},
    {"open_clipboard_popup", Route::Sync},
    {"expand_popup_panel", Route::Sync},
    {"prepare_popup_at_cursor", Route::Sync},
    {"show_settings_window", Route::Sync},
    {"fit_control_height", Route::Sync},
    {"get_titlebar_metrics", Route::Sync},
    {"get_shortcut", Route::Sync},
    {"update_shortcut", Route::Sync},
    {"get_paste_queue_shortcut", Route::Sync},
    {"update_paste_queue_shortcut", Route::Sync},
    {"get_universal_paste", Route::Sync},
    {"set_universal_paste", Route::Sync},
    {"get_queue_items", Route::Sync},
    {"clear_queue", Route::Sync},
    {"get_shortcut_bindings", Route::Sync},  // what the desktop made of the two shortcuts
    {"get_notch_metrics", Route::Sync},
    {"get_notch_island", Route::Sync},
    {"set_notch_island", Route::Sync},
    {"notch_open", Route::Sync},
    {"notch_restore_focus", Route::Sync},
    {"get_notch_thumb", Route::Task},
    {"get_notch_timers", Route::Task},
    {"get_notch_snapshot", Route::Task},
    {"get_notch_queue", Route::Sync},
    {"notch_copy_clip", Route::Task},
    {"get_available_update", Route::Sync},
    {"check_app_update", Route::Task},
    {"install_app_update", Route::Task},
};

// The commands of this module (clips, pause, files, copy back).
void register_core_commands(CommandRegistry& registry);

// Differences between a registry and the catalogue, one line each: a name missing, a name
// not in the catalogue, or a route other than the catalogue's. Empty when they agree.
std::vector<std::string> catalogue_differences(const CommandRegistry& registry);

}  // namespace app
