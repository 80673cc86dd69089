#pragma once
// Putting a clip back on the clipboard without the watcher storing it again: the
// PASTE_IN_PROGRESS flag (lowered 120 ms after the copy) and the own-copy marks.
#include <chrono>
#include <string>
#include <vector>

#include "app/command_registry.hpp"
#include "shell/shell.hpp"
#include "util/result.hpp"

namespace app {

inline constexpr int COPY_ATTEMPTS = 5;
inline constexpr std::chrono::milliseconds COPY_RETRY_STEP{20};
inline constexpr std::chrono::milliseconds PASTE_FLAG_HOLD{120};

// Writes a text, or the image of an image data URL, to the clipboard. Any thread.
util::Result<void> copy_clip(shell::App& app, const std::string& content);

// Writes PNG bytes to the clipboard as they are, marking the change as seen so the watcher
// passes over it; false when the write failed. Any thread.
bool copy_stored_png(shell::App& app, const std::vector<unsigned char>& png);

// Lowers PASTE_IN_PROGRESS PASTE_FLAG_HOLD from now (a main-loop timer).
void release_paste_flag(shell::App& app);

// copy_clip and copy_clip_by_id.
void register_copy_commands(CommandRegistry& registry);

}  // namespace app
