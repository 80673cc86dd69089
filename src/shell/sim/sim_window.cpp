/*
 * Every mutating Window call goes through change, and every query goes through read. change first
 * consults the per-method failure table; if no failure is set, it logs the operation with its
 * arguments and applies a lambda to the state under the mutex. read checks failures the same way
 * and then copies one state field under the lock. Logical sizes and positions become physical by
 * multiplying by the window's current scale and rounding. The test-side accessors copy the state
 * and the log under that same mutex, and gaining focus notifies a listener outside the lock.
 */
#include "shell/sim/sim_window.hpp"

#include <cmath>

namespace shell::sim {

namespace {
// Rounds to nearest, with halves away from zero; zero or negative sizes clamp to 0, so 0.4 gives 0
// and 99.5 gives 100.
std::uint32_t round_size(double v) { return v <= 0 ? 0u : static_cast<std::uint32_t>(std::lround(v)); }
std::int32_t round_pos(double v) { return static_cast<std::int32_t>(std::lround(v)); }
}  // namespace

SimWindow::SimWindow(const WindowConfig& config) : label_(config.label), config_(config) {
  state_.visible = config.visible;
  // A window that starts hidden is never focused, whatever config.focus says.
  state_.focused = config.visible && config.focus;
  state_.always_on_top = config.always_on_top;
  state_.size = {round_size(config.width), round_size(config.height)};
}

Result<void> SimWindow::change(const char* name, Json args,
                               const std::function<void(WindowState&)>& apply) {
  // A failing call is neither logged nor applied, so the op log only holds calls that took effect.
  if (auto e = failures_.get(name)) return util::err(*e);
  std::lock_guard lock(mutex_);
  ops_.push_back({name, std::move(args)});
  apply(state_);
  return {};
}

template <class T>
Result<T> SimWindow::read(const char* name, T WindowState::*field) {
  if (auto e = failures_.get(name)) return util::err(*e);
  std::lock_guard lock(mutex_);
  return state_.*field;
}

Result<bool> SimWindow::is_visible() { return read("is_visible", &WindowState::visible); }
Result<bool> SimWindow::is_focused() { return read("is_focused", &WindowState::focused); }
Result<double> SimWindow::scale_factor() { return read("scale_factor", &WindowState::scale); }
Result<PhysicalSize> SimWindow::outer_size() { return read("outer_size", &WindowState::size); }
Result<PhysicalPosition> SimWindow::outer_position() {
  return read("outer_position", &WindowState::position);
}

Result<void> SimWindow::show() {
  return change("show", nullptr, [](WindowState& s) { s.visible = true; });
}
Result<void> SimWindow::hide() {
  return change("hide", nullptr, [](WindowState& s) {
    s.visible = false;
    // Hiding also drops the focus, as mark_closed does.
    s.focused = false;
  });
}
Result<void> SimWindow::minimize() {
  return change("minimize", nullptr, [](WindowState& s) { s.minimized = true; });
}
Result<void> SimWindow::maximize() {
  return change("maximize", nullptr, [](WindowState& s) { s.maximized = true; });
}
Result<void> SimWindow::unmaximize() {
  return change("unmaximize", nullptr, [](WindowState& s) { s.maximized = false; });
}
Result<bool> SimWindow::is_maximized() { return read("is_maximized", &WindowState::maximized); }
Result<void> SimWindow::set_focus() {
  auto r = change("set_focus", nullptr, [](WindowState& s) { s.focused = true; });
  // change has already set focused under the lock; set_focused sets it again and then hands the
  // window to the focus listener, only when the call did not fail.
  if (r) set_focused(true);
  return r;
}
Result<void> SimWindow::set_ignore_cursor_events(bool ignore) {
  return change("set_ignore_cursor_events", ignore, [ignore](WindowState& s) { s.ignore_cursor = ignore; });
}
Result<void> SimWindow::center() {
  // center is logged but leaves the recorded position unchanged.
  return change("center", nullptr, [](WindowState&) {});
}
Result<void> SimWindow::set_always_on_top(bool on) {
  return change("set_always_on_top", on, [on](WindowState& s) { s.always_on_top = on; });
}
Result<void> SimWindow::set_size(LogicalSize size) {
  return change("set_size", Json{{"width", size.width}, {"height", size.height}}, [size](WindowState& s) {
    // Uses the scale at the time of the call: at scale 2.0 a logical 100.3 x 50 becomes physical
    // 201 x 100.
    s.size = {round_size(size.width * s.scale), round_size(size.height * s.scale)};
  });
}
Result<void> SimWindow::set_position(PhysicalPosition pos) {
  return change("set_position", Json{{"x", pos.x}, {"y", pos.y}, {"unit", "physical"}},
                [pos](WindowState& s) { s.position = pos; });
}
// At scale 1.5 the logical point (10, -3) becomes physical (15, -5), since lround takes -4.5 away
// from zero.
Result<void> SimWindow::set_position(LogicalPosition pos) {
  return change("set_position", Json{{"x", pos.x}, {"y", pos.y}, {"unit", "logical"}},
                [pos](WindowState& s) { s.position = {round_pos(pos.x * s.scale), round_pos(pos.y * s.scale)}; });
}
Result<void> SimWindow::apply_panel_style(const PanelStyle& style) {
  Json args{{"shadow", style.shadow},
            {"hide_title_buttons", style.hide_title_buttons},
            {"keep_above", style.keep_above},
            {"all_workspaces", style.all_workspaces},
            {"skip_taskbar", style.skip_taskbar},
            {"skip_pager", style.skip_pager}};
  return change("apply_panel_style", std::move(args), [style](WindowState& s) {
    s.panel_applied = true;
    s.panel = style;
  });
}
Result<void> SimWindow::eval(const std::string& script) {
  // The lambda runs inside change, so capturing script by reference never outlives the call.
  return change("eval", script, [&script](WindowState& s) { s.scripts.push_back(script); });
}

WindowState SimWindow::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}
// Replaces the whole state, scale and scripts included, without logging an op or calling the
// listener.
void SimWindow::set_state(const WindowState& state) {
  std::lock_guard lock(mutex_);
  state_ = state;
}
std::vector<WindowOp> SimWindow::ops() const {
  std::lock_guard lock(mutex_);
  return ops_;
}
std::vector<std::string> SimWindow::op_names() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& op : ops_) out.push_back(op.name);
  return out;
}
void SimWindow::clear_ops() {
  std::lock_guard lock(mutex_);
  ops_.clear();
}
void SimWindow::set_focus_listener(std::function<void(const SimWindow&)> listener) {
  std::lock_guard lock(mutex_);
  focus_listener_ = std::move(listener);
}

void SimWindow::set_focused(bool focused) {
  // The listener is copied under the lock and called after the lock is released, so it may call
  // back into this window, which locks mutex_ again.
  std::function<void(const SimWindow&)> listener;
  {
    std::lock_guard lock(mutex_);
    state_.focused = focused;
    // Only gaining focus notifies; losing it just clears the flag.
    if (focused) listener = focus_listener_;
  }
  if (listener) listener(*this);
}

bool SimWindow::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}
void SimWindow::mark_closed() {
  std::lock_guard lock(mutex_);
  // Closing also hides and unfocuses the window without notifying the focus listener.
  closed_ = true;
  state_.visible = false;
  state_.focused = false;
}

}  // namespace shell::sim
