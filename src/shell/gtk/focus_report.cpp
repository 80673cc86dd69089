#include "shell/gtk/focus_report.hpp"

#include <utility>

namespace shell::gtk {

FocusReport::FocusReport(std::function<void(bool)> report) : report_(std::move(report)) {}

FocusReport::~FocusReport() {
  if (pending_out_) g_source_remove(pending_out_);
}

void FocusReport::focus_in() {
  if (pending_out_) {
    // Out and in again before the loop was idle: the focus never left.
    g_source_remove(pending_out_);
    pending_out_ = 0;
  }
  if (focused_) return;
  focused_ = true;
  report_(true);
}

void FocusReport::focus_out() {
  if (!focused_ || pending_out_) return;
  // Just below the display's events, so a focus-in read with this focus-out comes first, and
  // above redraws, which must not hold the report back.
  pending_out_ = g_idle_add_full(G_PRIORITY_DEFAULT + 1, settle, this, nullptr);
}

gboolean FocusReport::settle(gpointer self) {
  auto* f = static_cast<FocusReport*>(self);
  f->pending_out_ = 0;
  f->focused_ = false;
  f->report_(false);
  return G_SOURCE_REMOVE;
}

}  // namespace shell::gtk
