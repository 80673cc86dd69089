#include "app/capture_sinks.hpp"

#include <memory>

#include "app/app_state.hpp"
#include "platform/platform.hpp"

namespace app {

void AppCaptureSinks::emit(std::string_view event) { (void)app_.emit(event, nullptr); }

void AppCaptureSinks::announce_copy(database::DbLock& lock, const std::string& category, const std::string& text) {
  if (hooks_.announce_copy) hooks_.announce_copy(app_, lock, category, text);
}

std::optional<std::string> AppCaptureSinks::announce_image(const clipboard::ClipboardImage& image) {
  return hooks_.announce_image ? hooks_.announce_image(app_, image) : std::nullopt;
}

void AppCaptureSinks::image_saved(database::DbLock& lock, const clipboard::ClipboardImage& image,
                                  const std::optional<std::string>& thumb) {
  if (hooks_.image_saved) hooks_.image_saved(app_, lock, image, thumb);
}

void AppCaptureSinks::handle_new_copy(const std::string& text) {
  if (hooks_.queue_append) hooks_.queue_append(app_, text);
}

std::function<util::Result<void>(shell::App&, database::DbState)> watcher_starter(CaptureHooks hooks) {
  return [hooks = std::move(hooks)](shell::App& app, database::DbState db) -> util::Result<void> {
    auto* pasteboard = app.platform().pasteboard;
    if (!pasteboard) return util::err("no clipboard service");
    // Kept by the state store for the life of the app, as long as the watcher runs.
    auto sinks = std::make_shared<AppCaptureSinks>(app, hooks);
    app.state().put(sinks);
    // Images a program that ended early left as first stored get their smaller encoding.
    clipboard::reencode_quick_images(db, clipboard::run_in_background);
    return clipboard::start_watcher(
        clipboard::WatcherDeps{*pasteboard, std::move(db), *sinks, app.clock(), capture_state(app)});
  };
}

}  // namespace app
