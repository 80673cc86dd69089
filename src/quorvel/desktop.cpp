#include "quorvel/desktop.hpp"

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <memory>

#include "app/shortcuts/paste_queue.hpp"
#include "compose/command_line.hpp"
#include "config/app_context.hpp"
#include "database/open.hpp"
#include "quorvel/desktop_platform.hpp"
#include "quorvel/session_services.hpp"
#include "util/image_codec.hpp"
#include "shell/gtk/gtk_runner.hpp"

namespace quorvel {

int run_desktop(int argc, char** argv, DesktopOptions options) {
  const std::vector<std::string> args(argv, argv + argc);
  const app::CommandLine command_line =
      app::parse_command_line(std::span(args).subspan(args.empty() ? 0 : 1), options.also_accepted);
  if (!command_line.error.empty()) {
    std::fprintf(stderr, "quorvel: %s\nTry \"quorvel --help\".\n", command_line.error.c_str());
    return 2;
  }
  if (command_line.help) {
    std::fputs(app::usage_text().c_str(), stdout);
    return 0;
  }
  if (command_line.version) {
    std::printf("quorvel %.*s\n", int(config::app_version().size()), config::app_version().data());
    return 0;
  }
  util::map_large_blocks_separately();
#ifdef __GLIBC__
  // Two malloc arenas shared by all threads instead of one per thread (up to eight per core):
  // the pool workers, the watcher, the X and WebKit threads each kept a partly used arena of
  // their own. Blocks of 1 MiB and more are mapped on their own anyway (above). Measured with
  // the dashboard benchmark: the program's anonymous memory 30.3 -> 27.5 MiB.
  (void)mallopt(M_ARENA_MAX, 2);
#endif
  // Opened by the runner once this start is the running instance (a later start only hands
  // its request over); both outlive the runner.
  std::unique_ptr<DesktopPlatform> platform;
  PortalServices portals;
  shell::gtk::GtkRunnerOptions runner_options;
  runner_options.argv = app::without_actions(args);
  runner_options.request = command_line.request;
  runner_options.hidden = command_line.autostart;
  runner_options.open_platform = [&platform, &portals] {
    platform = open_desktop_platform();
    if (is_wayland_session()) {
      portals = use_portals(platform->services, std::string(config::app_identifier()),
                            database::app_data_dir(std::string(config::app_identifier())).value_or(std::filesystem::path()),
                            platform->wayland_keyboard != nullptr);
      if (!platform->services.keyboard)
        std::fprintf(stderr, "[quorvel] synthetic keys unavailable: %s\n", app::PASTE_ROAD_ADVICE);
    }
    return platform->services;
  };
  runner_options.data_dir = [](const shell::AppConfig& config) {
    return database::app_data_dir(config.identifier);
  };
  runner_options.assets = options.assets;
  runner_options.web_extension = options.web_extension;
  shell::gtk::GtkRunner runner(std::move(runner_options));
  return app::run(runner, std::move(options.run));
}

}  // namespace quorvel
