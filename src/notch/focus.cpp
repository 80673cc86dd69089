/*
 * Hands keyboard activation back around a hover. The front application is recorded when the hover
 * starts and reactivated on the main thread when it ends, unless notch_open set KEEP_FOCUS
 * meanwhile.
 */
#include "notch/focus.hpp"

#include "app/windows/control.hpp"
#include "platform/frontmost.hpp"
#include "platform/platform.hpp"

namespace notch {

namespace mac {

void remember_frontmost_app(shell::App& app) {
  std::int32_t id = 0;
  if (auto* frontmost = app.platform().frontmost) {
    auto front = frontmost->frontmost();
    // The program's own windows and ids of 0 or below are stored as 0, which makes a later restore
    // do nothing.
    if (front && !front->own && front->id > 0) id = front->id;
  }
  PREVIOUS_APP.exchange(id);
}

void restore_focus(shell::App& app) {
  if (KEEP_FOCUS.load()) return;
  const std::int32_t id = PREVIOUS_APP.load();
  if (id <= 0) return;
  auto* frontmost = app.platform().frontmost;
  // Activation is taken back only while the program itself is active and the recorded application
  // is still running.
  if (!frontmost || !frontmost->program_is_active()) return;
  if (!frontmost->is_running(id)) return;
  if (frontmost->can_yield()) frontmost->yield_to(id);
  (void)frontmost->activate(id);
}

void post_restore_focus(shell::App& app) {
  app.run_on_main_thread([&app] { restore_focus(app); });
}

}  // namespace mac

void notch_open(shell::App& app, const std::string& target) {
  mac::KEEP_FOCUS.exchange(true);
  if (target == "settings") {
    app::open_settings_window(app);
    return;
  }
  if (auto main = app.get_window("main")) {
    (void)main->show();
    (void)main->set_focus();
  }
}

}  // namespace notch
