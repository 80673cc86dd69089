#pragma once
// The popup and paste-queue global shortcuts: registration from the settings and the
// hot-key handlers.
#include <optional>
#include <string>

#include "platform/input.hpp"
#include "shell/shell.hpp"
#include "util/result.hpp"

namespace app {

inline constexpr const char* DEFAULT_POPUP_SHORTCUT = "Control+Shift+KeyB";
inline constexpr const char* DEFAULT_PASTE_QUEUE_SHORTCUT = "Command+Shift+KeyV";

// How the two shortcuts are named to desktops that list them; the ids are also the command
// line's request names (compose/command_line.hpp).
inline const platform::HotKeyName POPUP_HOTKEY{"toggle-popup", "Open the Quorvel popup at the pointer"};
inline const platform::HotKeyName PASTE_QUEUE_HOTKEY{"paste-next", "Paste the next text of the Universal Paste Queue"};

// What one registration pass achieved; `queue` is none while universal paste is off.
struct ShortcutRegistration {
  util::Result<void> popup;
  std::optional<util::Result<void>> queue;
};

// Removes every registration and registers both shortcuts from the settings. Main thread.
ShortcutRegistration register_global_shortcuts(shell::App& app);

// What the desktop made of the shortcuts at the last registration, for the pages:
// {"popup": {"trigger", "error"}, "queue": {...} or null while universal paste is off}, with
// "trigger" the keys the desktop assigned where it assigns them and "error" its refusal (each
// null when there is none).
shell::Json shortcut_bindings(shell::App& app);

void on_popup_hotkey(shell::App& app, const platform::HotKeyEvent& event);
void on_paste_queue_hotkey(shell::App& app, const platform::HotKeyEvent& event);

}  // namespace app
