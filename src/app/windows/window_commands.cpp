/*
 * Registers the window and popup commands, each run synchronously, and each handler returns JSON
 * null on success. Handlers that act on the calling window go through on_caller, which looks up
 * the caller's label and fails with "window not found" when that window is gone. null_or_error
 * turns a void result into null or its error. fit_control_height reads its argument first and
 * stops before changing anything when that read fails.
 */
#include "app/windows/window_commands.hpp"

#include "app/args.hpp"
#include "app/windows/control.hpp"
#include "app/windows/placement.hpp"
#include "app/windows/popup.hpp"
#include "app/windows/window_events.hpp"

namespace app {

namespace {

util::Result<Json> null_or_error(const util::Result<void>& r) {
  if (!r) return util::err(r.error());
  return Json(nullptr);
}

// Runs `body` on the calling window.
template <class Body>
util::Result<Json> on_caller(CommandContext& ctx, Body body) {
  auto window = ctx.app.get_window(ctx.window);
  if (!window) return util::err("window not found: " + ctx.window);
  return body(*window);
}

}  // namespace

void register_window_commands(CommandRegistry& registry) {
  registry.add({"open_clipboard_popup", Route::Sync, [](CommandContext& ctx) -> util::Result<Json> {
                  // No event time is passed, so the focus request gets 0 (none).
                  open_popup(ctx.app);
                  return Json(nullptr);
                }});
  registry.add({"expand_popup_panel", Route::Sync, [](CommandContext& ctx) {
                  return on_caller(ctx, [&](shell::Window& w) { return null_or_error(expand_popup_panel(ctx.app, w)); });
                }});
  registry.add({"prepare_popup_at_cursor", Route::Sync, [](CommandContext& ctx) {
                  return on_caller(ctx, [&](shell::Window& w) { return null_or_error(prepare_popup_at_cursor(ctx.app, w)); });
                }});
  registry.add({"fit_control_height", Route::Sync, [](CommandContext& ctx) -> util::Result<Json> {
                  ArgReader in(ctx);
                  double height = in.number("height");
                  // When the height cannot be read, the reader's failure is returned and the
                  // control height is left as it was.
                  if (!in.ok()) return in.failure();
                  fit_control_height(ctx.app, height);
                  return Json(nullptr);
                }});
  registry.add({"show_settings_window", Route::Sync, [](CommandContext& ctx) -> util::Result<Json> {
                  open_settings_window(ctx.app);
                  return Json(nullptr);
                }});
  registry.add({"get_titlebar_metrics", Route::Sync, [](CommandContext& ctx) {
                  return on_caller(ctx, [](shell::Window& w) -> util::Result<Json> {
                    auto m = get_titlebar_metrics(w);
                    // The get_titlebar_metrics shown always returns none, so this command answers
                    // null; a value would be sent as the array [centre, right].
                    if (!m) return Json(nullptr);
                    return Json::array({m->first, m->second});
                  });
                }});
}

}  // namespace app
