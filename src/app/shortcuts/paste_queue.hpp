#pragma once
// The universal paste queue: texts copied while universal paste is on, pasted one per
// press of the paste-queue shortcut by a worker thread.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "shell/shell.hpp"
#include "util/result.hpp"

namespace app {

// Appends a copy of the text to the back of the queue. Called by the clipboard watcher,
// which has decided that the text is queued and sends queue-updated itself.
void handle_new_copy(shell::App& app, const std::string& text);
// The paste-queue shortcut's action: debounced, handed to the worker. Main thread.
void paste_next_item(shell::App& app);
// One queued paste; runs on the worker thread.
void paste_one_queued_item(shell::App& app);
// Whether synthetic keys may be posted; `prompt` asks the user where the desktop can.
bool macos_accessibility_trusted(shell::App& app, bool prompt);

// What a desktop without a road for synthetic keys needs, for the lines that say so.
inline constexpr const char* PASTE_ROAD_ADVICE =
    "the compositor offers no virtual keyboard and no RemoteDesktop portal answers; install "
    "xdg-desktop-portal with the desktop's backend (xdg-desktop-portal-kde on KDE Plasma, "
    "xdg-desktop-portal-gnome on GNOME)";
// Why a press of the paste-queue shortcut from the command line pastes nothing (universal
// paste off, no road for synthetic keys), or empty.
std::string paste_refusal(shell::App& app);

// The queued texts, front first; each cut to at most max_bytes on a character boundary.
std::vector<std::string> queue_items(shell::App& app, std::size_t max_bytes = SIZE_MAX);
// Empties the queue and sends queue-updated while still holding it.
void clear_queue(shell::App& app);
// The universal_paste setting, written; then the prompt or the emptied queue, the
// registrations and the two events. An error text when the write fails.
util::Result<void> set_universal_paste(shell::App& app, bool enable);
bool get_universal_paste(shell::App& app);

}  // namespace app
