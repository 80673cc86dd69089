#pragma once
// Opening and closing the popup window: the toggle, the hide and the delayed focus check.
#include <cstdint>
#include <memory>
#include <string>

#include "shell/shell.hpp"

namespace app {

inline constexpr const char* POPUP_LABEL = "popup";

// The script run in the popup page at each open (and once more 70 ms later).
std::string popup_open_script(std::uint64_t seq);

// Hides a visible popup, or opens it at the pointer. Main thread. event_time: the X time of
// the input that asked for it (0: none), for the focus request.
void open_popup(shell::App& app, std::uint32_t event_time = 0);
// Emits popup-close, hides the window and makes it ignore the pointer.
void hide_popup(shell::App& app, shell::Window& popup);
// Runs 220 ms after the popup lost the focus: hides it when it has been shown for 500 ms or
// more and is still visible and unfocused.
void popup_blur_check(shell::App& app, std::shared_ptr<shell::Window> popup);

}  // namespace app
