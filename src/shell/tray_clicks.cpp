/*
 * Turns each StatusNotifierItem call into at most one tray event at the host's pointer position;
 * ContextMenu always gives a right click and ends any run of activations.
 */
#include "shell/tray_clicks.hpp"

namespace shell {

namespace {

TrayEvent event(TrayEvent::Kind kind, TrayButton button, TrayButtonState state, PhysicalPosition at) {
  TrayEvent e;
  e.kind = kind;
  e.button = button;
  e.state = state;
  e.pointer = at;
  return e;  // no icon rectangle: hosts do not tell where the icon is
}

}  // namespace

std::optional<TrayEvent> SniClicks::on_call(SniCall call, PhysicalPosition at, Clock::time_point now) {
  using Kind = TrayEvent::Kind;
  if (call == SniCall::ContextMenu) {
    last_activation_.reset();
    doubled_ = false;
    return event(Kind::Click, TrayButton::Right, TrayButtonState::Up, at);
  }
  // The window is measured from the previous activation, so a run lasts while calls keep coming:
  // with 400 ms, calls at 0, 300 and 650 ms give a click, a double click, then nothing.
  const bool same_run = last_activation_ && now - *last_activation_ <= double_click_time_;
  last_activation_ = now;
  if (same_run) {
    if (doubled_) return std::nullopt;
    doubled_ = true;
    return event(Kind::DoubleClick, TrayButton::Left, TrayButtonState::Down, at);
  }
  doubled_ = false;
  const TrayButton button = call == SniCall::Activate ? TrayButton::Left : TrayButton::Middle;
  return event(Kind::Click, button, TrayButtonState::Up, at);
}

}  // namespace shell
