#pragma once
// shell::Runner on GTK 3 + WebKitGTK. run() keeps one instance per data folder, starts GTK,
// creates the configured windows, runs the setup hook on the loop (a failed setup writes its
// error as one line and ends the process with status 101) and then serves until exit.
// SIGTERM and SIGINT end the process with status 0. Errors before the loop starts are written
// as one line and answered as status 101.
// Diagnostics: QUORVEL_STARTUP_TIMING=1 writes when the shell, the windows and setup were
// ready (ms after process start); QUORVEL_WEB_CONSOLE=1 sends the pages' console to stdout.
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "shell/assets.hpp"
#include "shell/gtk/web_host.hpp"
#include "shell/shell.hpp"
#include "util/clock.hpp"

namespace shell::gtk {

struct GtkRunnerOptions {
  std::vector<std::string> argv;  // for restart
  // The action this start asks for (Hooks::request); empty: none. A later start hands it to
  // the running instance instead.
  std::string request;
  // Started by the session's autostart entry: every window starts hidden, and a program
  // already running is left as it is.
  bool hidden = false;
  platform::Platform platform;
  // Opens the platform services in place of `platform`, once this start is the running
  // instance: a later start hands its request over without touching the desktop's services.
  std::function<platform::Platform()> open_platform;
  util::Clock* clock = nullptr;  // nullptr: the system clock
  // The application-data folder (web storage and the instance lock live there).
  std::function<std::optional<std::filesystem::path>(const AppConfig&)> data_dir;
  // The front end to serve (empty: the embedded one).
  std::span<const EmbeddedAsset> assets;
  // Builds made for tests only; without one, a remote-inspector address in the environment
  // is dropped, so the program never listens for remote control.
  WebHostExtension* web_extension = nullptr;
};

class GtkRunner final : public Runner {
 public:
  explicit GtkRunner(GtkRunnerOptions options);
  int run(AppConfig config, Hooks hooks) override;

 private:
  GtkRunnerOptions options_;
};

}  // namespace shell::gtk
