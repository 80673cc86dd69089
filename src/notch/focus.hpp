#pragma once
// The keyboard activation around a hover: the application that was in front when the hover
// began gets it back when the hover ends, unless a window of the program was opened from
// the notch meanwhile.
#include <atomic>
#include <cstdint>
#include <string>

#include "shell/shell.hpp"

namespace notch {

namespace mac {

// Set by notch_open, so the next hand-back leaves the opened window in front.
inline std::atomic<bool> KEEP_FOCUS{false};
// The application in front when the last hover began; 0 for none or the program itself.
inline std::atomic<std::int32_t> PREVIOUS_APP{0};

// Main thread.
void remember_frontmost_app(shell::App& app);
void restore_focus(shell::App& app);
// Posts restore_focus to the main thread.
void post_restore_focus(shell::App& app);

}  // namespace mac

// "settings" opens the settings window; any other target shows and focuses `main`.
void notch_open(shell::App& app, const std::string& target);

}  // namespace notch
