#include "shell/gtk/gtk_runner.hpp"

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <system_error>
#include <unistd.h>

#include "shell/gtk/gtk_app.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/single_instance.hpp"
#include "shell/gtk/web_host.hpp"
#include "shell/gtk/window_look.hpp"
#include "util/library_text.hpp"
#include "util/private_dir.hpp"

namespace shell::gtk {
namespace {

XIOErrorHandler previous_io_error_handler = nullptr;

// Xlib calls this when a display connection breaks (the X server went away); the handler
// it replaced (GDK's) then ends the process as before.
int on_display_lost(Display* display) {
  static std::atomic_flag said = ATOMIC_FLAG_INIT;
  if (!said.test_and_set()) {
    std::fprintf(stderr, "[quorvel] the connection to the X display %s was lost\n", DisplayString(display));
  }
  if (previous_io_error_handler != nullptr) return previous_io_error_handler(display);
  _exit(1);
}

constexpr int kStartupFailure = 101;
constexpr guint kDriverCodeDropDelaySeconds = 5;

gboolean drop_driver_code(gpointer) {
  util::drop_library_text(util::kUnusedGlDriverCode);
  return G_SOURCE_REMOVE;
}

int fail(const std::string& what) {
  std::fprintf(stderr, "error while running the application: %s\n", what.c_str());
  return kStartupFailure;
}

// Launched from a menu, nobody reads standard error: the same line is shown in a dialog.
void show_failure_dialog(const std::string& line) {
  if (isatty(STDERR_FILENO) || !gtk_init_check(nullptr, nullptr)) return;
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE,
                                             "Quorvel could not start");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", line.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "Quorvel could not start");
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

// A start-up failure: its line on standard error (and in the dialog), status 101.
int startup_failure(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  show_failure_dialog(line);
  return kStartupFailure;
}

// Milliseconds since this process started (from /proc), or -1.
long long uptime_ms() {
  std::ifstream stat("/proc/self/stat");
  std::string line;
  if (!std::getline(stat, line)) return -1;
  auto close = line.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(line.substr(close + 2));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i) {
    if (i == 22) {
      const double start = std::stod(field) / double(sysconf(_SC_CLK_TCK));
      timespec now{};
      clock_gettime(CLOCK_BOOTTIME, &now);
      return static_cast<long long>((double(now.tv_sec) + double(now.tv_nsec) / 1e9 - start) * 1000);
    }
  }
  return -1;
}

gboolean on_terminate(gpointer app) {
  static_cast<GtkApp*>(app)->exit(0);
}

}  // namespace

GtkRunner::GtkRunner(GtkRunnerOptions options) : options_(std::move(options)) {}

int GtkRunner::run(AppConfig config, Hooks hooks) {
  MainThread::bind();
  if (!options_.web_extension) {
    g_unsetenv("WEBKIT_INSPECTOR_SERVER");
    g_unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
  }
  // A later start only hands its request to the running instance (present its window, or the
  // command line's action): it does so before the display and the toolkit are set up, which
  // a start of its own would need.
  std::optional<std::filesystem::path> data_dir;
  if (options_.data_dir) data_dir = options_.data_dir(config);
  SingleInstance instance;
  if (data_dir) {
    // Only a folder of the user's alone: another account must not read or plant the history.
    if (auto why = util::make_private_dir(*data_dir); !why.empty())
      return startup_failure("failed to create app data directory: " + why);
    const std::string_view request = !options_.request.empty() ? std::string_view(options_.request)
                                     : options_.hidden          ? SingleInstance::kStarted
                                                                : SingleInstance::kPresent;
    switch (instance.acquire(*data_dir, request)) {
      case SingleInstance::Outcome::First:
        break;
      case SingleInstance::Outcome::HandedOver:
        return 0;
      case SingleInstance::Outcome::Unknown:
        std::fprintf(stderr, "[quorvel] the running instance does not know the request \"%.*s\"\n",
                     int(request.size()), request.data());
        return 1;
      case SingleInstance::Outcome::Declined:
        std::fprintf(stderr, "quorvel: %s\n", instance.declined().c_str());
        return 1;
      case SingleInstance::Outcome::Unanswered:
        std::fprintf(stderr, "[quorvel] another instance is running but did not answer\n");
        return 1;
      case SingleInstance::Outcome::Refused:
        return startup_failure("failed to take the instance lock: " + instance.refusal());
    }
  }

  const platform::Platform services = options_.open_platform ? options_.open_platform() : options_.platform;
  set_window_class(config.wm_class);
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");
  set_default_window_icons(config.icon_pngs);
  // GDK ends the process on any X error it did not expect, and a tray host that goes away
  // while the icon is docked in it (a panel restart) causes one. One trap that is never
  // popped takes every such error; GDK's own nested traps still see theirs.
  GdkDisplay* display = gdk_display_get_default();
  if (GDK_IS_X11_DISPLAY(display)) {
    gdk_x11_display_error_trap_push(display);
    previous_io_error_handler = XSetIOErrorHandler(on_display_lost);
  }
  prefer_software_rendering(GDK_IS_X11_DISPLAY(display));
  // On Wayland the engine opens its EGL display in this process too, once its pages start.
  if (!GDK_IS_X11_DISPLAY(display))
    g_timeout_add_seconds_full(G_PRIORITY_LOW, kDriverCodeDropDelaySeconds, drop_driver_code, nullptr, nullptr);

  util::Clock& clock = options_.clock ? *options_.clock : util::system_clock();
  if (options_.hidden)
    for (auto& w : config.windows) w.visible = false;
  auto app = std::make_unique<GtkApp>(
      std::move(config), hooks, services, clock, data_dir, options_.argv,
      options_.assets.empty() ? embedded_assets() : options_.assets, options_.web_extension);
  g_unix_signal_add(SIGTERM, on_terminate, app.get());
  g_unix_signal_add(SIGINT, on_terminate, app.get());
  instance.listen([a = app.get(), request = hooks.request](std::string_view asked) {
    if (asked == SingleInstance::kPresent) {
      a->present_main();
      return instance::Reply{};
    }
    if (asked == SingleInstance::kStarted) return instance::Reply{};
    return request ? request(*a, asked) : instance::Reply{instance::Answer::Unknown, {}};
  });

  const bool timing = g_getenv("QUORVEL_STARTUP_TIMING") != nullptr;
  if (timing) std::fprintf(stderr, "[quorvel] shell ready %lld ms after process start\n", uptime_ms());
  if (auto made = app->create_configured_windows(); !made) return fail(made.error());
  if (timing) std::fprintf(stderr, "[quorvel] windows created %lld ms after process start\n", uptime_ms());

  MainThread::post([a = app.get(), setup = hooks.setup, request = hooks.request, asked = options_.request, timing] {
    if (setup) {
      auto r = setup(*a);
      if (!r) a->exit(startup_failure(r.error()));
    }
    a->mark_ready();
    if (timing)
      std::fprintf(stderr, "[quorvel] setup done %lld ms after process start\n", uptime_ms());
    if (asked.empty()) return;
    const auto reply = request ? request(*a, asked) : instance::Reply{instance::Answer::Unknown, {}};
    if (reply.answer == instance::Answer::Unknown)
      std::fprintf(stderr, "[quorvel] unknown request \"%s\"\n", asked.c_str());
    else if (reply.answer == instance::Answer::Refused)
      std::fprintf(stderr, "quorvel: %s\n", reply.reason.c_str());
  });
  gtk_main();
  app->exit(0);
}

}  // namespace shell::gtk
