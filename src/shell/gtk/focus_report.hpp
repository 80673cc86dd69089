#pragma once
// A window's focus changes as its pages and hooks should see them. A compositor re-enters
// the focused window when the seat's active keyboard changes (a second keyboard, a virtual
// keyboard): GTK then sees focus-out and focus-in back to back, and a popup that closes on
// focus loss would close under the user's next key. A focus-out is reported once the events
// already queued have been handled, and not at all when a focus-in came among them.
#include <glib.h>

#include <functional>

namespace shell::gtk {

class FocusReport {
 public:
  // `report(true)` for a gained focus, `report(false)` for a lost one. Main thread only.
  explicit FocusReport(std::function<void(bool)> report);
  ~FocusReport();
  FocusReport(const FocusReport&) = delete;
  FocusReport& operator=(const FocusReport&) = delete;

  void focus_in();
  void focus_out();

 private:
  static gboolean settle(gpointer self);

  std::function<void(bool)> report_;
  guint pending_out_ = 0;  // the idle source of a focus-out not reported yet
  bool focused_ = false;   // as last reported
};

}  // namespace shell::gtk
