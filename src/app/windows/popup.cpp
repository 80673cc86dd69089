/*
 * Opens, hides and auto-hides the popup window. open_popup toggles: a visible popup is hidden.
 * Otherwise it is placed at the pointer, shown, stamped with the time and a new sequence number,
 * and told to open by an event and by a script run twice. popup_blur_check hides an unfocused
 * popup only after it has been shown for 500 ms.
 */
#include "app/windows/popup.hpp"

#include <chrono>

#include "app/windows/placement.hpp"
#include "app/windows/window_state.hpp"

// Window operations here are best-effort: a failed one is ignored and the next step runs.
namespace app {

namespace {
constexpr std::chrono::milliseconds kReplayDelay{70};
constexpr std::int64_t kMinShownMs = 500;
}  // namespace

std::string popup_open_script(std::uint64_t seq) {
  // The script calls the page's open hook if it exists; otherwise it leaves seq for the page to
  // pick up.
  return "(function(){var s=" + std::to_string(seq) +
         ";if(window.__quorvelOpen){window.__quorvelOpen(s);}else{window.__quorvelPendingOpen=s;}})()";
}

void open_popup(shell::App& app, std::uint32_t event_time) {
  auto popup = app.get_window(POPUP_LABEL);
  if (!popup) return;
  if (auto visible = popup->is_visible(); visible.ok() && *visible) {
    hide_popup(app, *popup);
    return;
  }
  auto pointer = store_cursor_at(app, *popup);
  (void)popup->set_ignore_cursor_events(false);
  (void)place_popup(app, *popup, pointer);
  (void)popup->show();
  (void)popup->set_focus_at(event_time);

  auto& st = window_state(app);
  st.popup_shown_at.exchange(steady_millis(app));
  // fetch_add returns the prior value, so the first open gets seq 1.
  std::uint64_t seq = st.popup_open_seq.fetch_add(1) + 1;
  (void)app.emit("popup-open", shell::Json{{"seq", seq}});

  std::string script = popup_open_script(seq);
  (void)popup->eval(script);
  // The script runs again after 70 ms with the same seq.
  app.run_after(kReplayDelay, [popup, script] { (void)popup->eval(script); });
}

void hide_popup(shell::App& app, shell::Window& popup) {
  (void)app.emit("popup-close", nullptr);
  (void)popup.hide();
  (void)popup.set_ignore_cursor_events(true);
}

void popup_blur_check(shell::App& app, std::shared_ptr<shell::Window> popup) {
  auto& st = window_state(app);
  // Within 500 ms of showing, losing focus does not hide the popup.
  if (elapsed_millis(steady_millis(app), st.popup_shown_at.load()) < kMinShownMs) return;
  auto visible = popup->is_visible();
  if (!visible.ok() || !*visible) return;
  auto focused = popup->is_focused();
  // If focus cannot be read, the popup counts as unfocused and is hidden.
  if (focused.ok() && *focused) return;
  hide_popup(app, *popup);
}

}  // namespace app
