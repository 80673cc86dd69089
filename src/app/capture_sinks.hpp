#pragma once
// Where the clipboard watcher announces a stored clip: clips-changed to every window, the
// notch island and the paste queue. The module calls are given as functions.
#include <functional>
#include <optional>
#include <string>

#include "clipboard/watcher.hpp"
#include "database/db_state.hpp"
#include "shell/shell.hpp"
#include "util/result.hpp"

namespace app {

struct CaptureHooks {
  std::function<void(shell::App&, database::DbLock&, const std::string& category, const std::string& text)>
      announce_copy;
  std::function<std::optional<std::string>(shell::App&, const clipboard::ClipboardImage&)> announce_image;
  std::function<void(shell::App&, database::DbLock&, const clipboard::ClipboardImage&,
                     const std::optional<std::string>& thumb)>
      image_saved;
  std::function<void(shell::App&, const std::string&)> queue_append;
};

class AppCaptureSinks final : public clipboard::CaptureSinks {
 public:
  AppCaptureSinks(shell::App& app, CaptureHooks hooks) : app_(app), hooks_(std::move(hooks)) {}

  void emit(std::string_view event) override;
  void announce_copy(database::DbLock& lock, const std::string& category, const std::string& text) override;
  std::optional<std::string> announce_image(const clipboard::ClipboardImage& image) override;
  void image_saved(database::DbLock& lock, const clipboard::ClipboardImage& image,
                   const std::optional<std::string>& thumb) override;
  void handle_new_copy(const std::string& text) override;

 private:
  shell::App& app_;
  CaptureHooks hooks_;
};

// The setup step that starts the watcher thread with sinks kept in the app's state store.
std::function<util::Result<void>(shell::App&, database::DbState)> watcher_starter(CaptureHooks hooks);

}  // namespace app
