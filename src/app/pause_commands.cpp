#include "app/pause_commands.hpp"

#include "app/app_state.hpp"
#include "platform/platform.hpp"
#include "app/args.hpp"
#include "app/events.hpp"
#include "clipboard/watcher.hpp"
#include "database/settings.hpp"

namespace app {

namespace {

util::Result<Json> get_clipboard_paused(CommandContext& ctx) {
  return Json(capture_state(ctx.app).CLIPBOARD_PAUSED.load());
}

util::Result<Json> set_clipboard_paused(CommandContext& ctx) {
  ArgReader in(ctx);
  bool paused = in.boolean("paused");
  if (!in.ok()) return in.failure();
  auto state = db_state(ctx.app);
  if (!state) return util::err(state.error());

  auto& capture = capture_state(ctx.app);
  bool previous = capture.CLIPBOARD_PAUSED.exchange(paused);
  {
    auto lock = (*state)->lock();
    auto written = database::set_setting(lock, "clipboard_paused", paused ? "true" : "false");
    if (!written) {
      // The flag goes back, so capture does what the stored setting and the pages say.
      capture.CLIPBOARD_PAUSED.store(previous);
      return util::err(database::set_setting_error(written.error()));
    }
  }
  if (previous && !paused) {
    // The watcher reads the content: a file named on the clipboard is never read here.
    if (auto* pasteboard = ctx.app.platform().pasteboard) clipboard::request_absorb(capture, *pasteboard);
  }
  emit_all(ctx.app, events::CLIPBOARD_PAUSED_CHANGED, Json{{"paused", paused}});
  emit_all(ctx.app, events::SETTINGS_CHANGED, Json{{"kind", "disabled"}, {"disabled", paused}});
  return Json(paused);
}

}  // namespace

void register_pause_commands(CommandRegistry& registry) {
  registry.add({"get_clipboard_paused", Route::Sync, get_clipboard_paused});
  registry.add({"set_clipboard_paused", Route::Sync, set_clipboard_paused});
}

}  // namespace app
