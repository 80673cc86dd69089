#pragma once
// A window of the simulated shell: keeps the state a real window would have, records every
// operation that changes it, and lets a test set that state or make an operation fail.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/shell.hpp"
#include "platform/sim/failures.hpp"

namespace shell::sim {

struct WindowOp {
  std::string name;  // the Window method, e.g. "show", "set_position"
  Json args;         // its arguments (null when it has none)
};

struct WindowState {
  bool visible = false;
  bool focused = false;
  bool ignore_cursor = false;
  bool always_on_top = false;
  bool maximized = false;
  bool minimized = false;
  double scale = 1.0;
  PhysicalSize size;
  PhysicalPosition position;
  bool panel_applied = false;
  PanelStyle panel;
  std::vector<std::string> scripts;  // eval'd scripts, in order
};

class SimWindow final : public Window {
 public:
  explicit SimWindow(const WindowConfig& config);

  const std::string& label() const override { return label_; }
  const WindowConfig& window_config() const { return config_; }
  const WindowConfig* configuration() const override { return &config_; }

  Result<bool> is_visible() override;
  Result<bool> is_focused() override;
  Result<void> show() override;
  Result<void> hide() override;
  Result<void> set_focus() override;
  Result<void> set_ignore_cursor_events(bool ignore) override;
  Result<void> center() override;
  Result<void> set_always_on_top(bool on) override;
  Result<void> minimize() override;
  Result<void> maximize() override;
  Result<void> unmaximize() override;
  Result<bool> is_maximized() override;
  Result<void> set_size(LogicalSize size) override;
  Result<void> set_position(PhysicalPosition pos) override;
  Result<void> set_position(LogicalPosition pos) override;
  Result<double> scale_factor() override;
  Result<PhysicalSize> outer_size() override;
  Result<PhysicalPosition> outer_position() override;
  Result<void> apply_panel_style(const PanelStyle& style) override;
  Result<void> eval(const std::string& script) override;

  // Test side.
  WindowState state() const;
  void set_state(const WindowState& state);
  std::vector<WindowOp> ops() const;
  std::vector<std::string> op_names() const;
  void clear_ops();
  // Every later call of the named method (reads included) answers `error` until cleared.
  platform::sim::Failures& failures() { return failures_; }
  // The focus as a window manager moves it: set_focus and a "focused" event call the
  // listener (the app takes the focus from every other window); "unfocused" clears it.
  void set_focus_listener(std::function<void(const SimWindow&)> listener);
  void set_focused(bool focused);
  // Set when the shell has closed the window (a close request nobody prevented).
  bool closed() const;
  void mark_closed();

 private:
  Result<void> change(const char* name, Json args, const std::function<void(WindowState&)>& apply);
  template <class T>
  Result<T> read(const char* name, T WindowState::*field);

  const std::string label_;
  const WindowConfig config_;
  platform::sim::Failures failures_;
  mutable std::mutex mutex_;
  WindowState state_;
  std::vector<WindowOp> ops_;
  bool closed_ = false;
  std::function<void(const SimWindow&)> focus_listener_;
};

}  // namespace shell::sim
