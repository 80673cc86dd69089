// Quorvel: builds the desktop shell and the X11 platform services and runs the program.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/run.hpp"
#include "database/open.hpp"
#include "platform/platform.hpp"
#include "platform/x11/x11_frontmost.hpp"
#include "platform/x11/x11_input_services.hpp"
#include "platform/x11/x11_pasteboard.hpp"
#include "shell/gtk/gtk_runner.hpp"

int main(int argc, char** argv) {
  platform::Platform services;
  std::unique_ptr<platform::x11::X11Pasteboard> pasteboard;
  if (auto opened = platform::x11::X11Pasteboard::open()) {
    pasteboard = std::move(opened.value());
    services.pasteboard = pasteboard.get();
  } else {
    std::fprintf(stderr, "[quorvel] clipboard unavailable: %s\n", opened.error().c_str());
  }

  std::unique_ptr<platform::x11::X11InputServices> input;
  if (auto opened = platform::x11::X11InputServices::open()) {
    input = std::move(opened.value());
    input->fill(services);
  } else {
    std::fprintf(stderr, "[quorvel] displays and input unavailable: %s\n", opened.error().c_str());
  }

  std::unique_ptr<platform::x11::X11Frontmost> frontmost;
  if (auto opened = platform::x11::X11Frontmost::open()) {
    frontmost = std::move(opened.value());
    services.frontmost = frontmost.get();
  } else {
    std::fprintf(stderr, "[quorvel] active window unavailable: %s\n", opened.error().c_str());
  }

  shell::gtk::GtkRunnerOptions options;
  options.argv.assign(argv, argv + argc);
  options.platform = services;
  options.data_dir = [](const shell::AppConfig& config) { return database::app_data_dir(config.identifier); };
  shell::gtk::GtkRunner runner(std::move(options));
  return app::run(runner);
}
