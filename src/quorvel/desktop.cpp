#include "quorvel/desktop.hpp"

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <memory>

#include "database/open.hpp"
#include "quorvel/desktop_platform.hpp"
#include "util/image_codec.hpp"
#include "shell/gtk/gtk_runner.hpp"

namespace quorvel {

int run_desktop(int argc, char** argv, DesktopOptions options) {
  util::map_large_blocks_separately();
#ifdef __GLIBC__
  // Two malloc arenas shared by all threads instead of one per thread (up to eight per core):
  // the pool workers, the watcher, the X and WebKit threads each kept a partly used arena of
  // their own. Blocks of 1 MiB and more are mapped on their own anyway (above). Measured with
  // the dashboard benchmark: the program's anonymous memory 30.3 -> 27.5 MiB.
  (void)mallopt(M_ARENA_MAX, 2);
#endif
  const auto platform = open_desktop_platform();

  shell::gtk::GtkRunnerOptions runner_options;
  runner_options.argv.assign(argv, argv + argc);
  runner_options.platform = platform->services;
  runner_options.data_dir = [](const shell::AppConfig& config) {
    return database::app_data_dir(config.identifier);
  };
  runner_options.assets = options.assets;
  runner_options.web_extension = options.web_extension;
  shell::gtk::GtkRunner runner(std::move(runner_options));
  return app::run(runner, std::move(options.run));
}

}  // namespace quorvel
