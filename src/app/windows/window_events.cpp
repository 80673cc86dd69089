/*
 * Routes the shell's window events. A close request never destroys a known window: it hides the
 * window, or ends the app for the control window. The popup losing focus schedules a blur check
 * 220 ms later. Each panel function builds one PanelStyle and applies it whole, ignoring whether
 * applying succeeded.
 */
#include "app/windows/window_events.hpp"

#include <chrono>

#include "app/windows/control.hpp"
#include "app/windows/popup.hpp"

namespace app {

namespace {
constexpr std::chrono::milliseconds kBlurCheckDelay{220};
}

void handle_window_event(shell::App& app, shell::Window& window, shell::WindowEvent& event) {
  const std::string& label = window.label();
  if (event.kind == shell::WindowEventKind::CloseRequested) {
    if (label == MAIN_LABEL || label == SETTINGS_LABEL) {
      (void)window.hide();
      // Preventing the close keeps the hidden window alive for the next show.
      event.prevent_close = true;
    } else if (label == POPUP_LABEL) {
      event.prevent_close = true;
      // The popup is fetched again by label to get a shared handle; hide_popup also emits
      // popup-close.
      if (auto popup = app.get_window(POPUP_LABEL)) hide_popup(app, *popup);
    } else if (label == CONTROL_LABEL) {
      event.prevent_close = true;
      // Closing the control window ends the whole app with exit code 0.
      app.exit(0);
    }
  } else if (event.kind == shell::WindowEventKind::Unfocused && label == POPUP_LABEL) {
    if (auto popup = app.get_window(POPUP_LABEL)) {
      // The shared_ptr is captured by value, so the window stays alive until the check runs; app
      // is captured by reference and must outlive the timer.
      app.run_after(kBlurCheckDelay, [&app, popup] { popup_blur_check(app, popup); });
    }
  }
}

void configure_macos_panel(shell::Window& window, bool hide_title_buttons, bool keep_above) {
  shell::PanelStyle style;
  style.shadow = true;
  style.hide_title_buttons = hide_title_buttons;
  const shell::WindowConfig* config = window.configuration();
  style.keep_above = keep_above || (config && config->always_on_top);
  // Both skip flags follow the configured skip_taskbar; a window without configuration gets false
  // for both.
  style.skip_taskbar = style.skip_pager = config && config->skip_taskbar;
  (void)window.apply_panel_style(style);
}

void configure_macos_popup_spaces(shell::Window& window) {
  shell::PanelStyle style;
  style.shadow = true;
  style.keep_above = true;      // over full-screen windows, as far as the window manager allows
  style.all_workspaces = true;  // on every workspace
  style.skip_taskbar = true;    // out of the window cycle
  style.skip_pager = true;
  (void)window.apply_panel_style(style);
}

std::optional<std::pair<double, double>> get_titlebar_metrics(shell::Window&) { return std::nullopt; }

}  // namespace app
