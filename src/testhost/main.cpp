// quorvel-testhost: the application core on the simulated shell and platform, driven through
// a control channel on standard input and output (docs/testhost.md).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "compose/run.hpp"
#include "database/open.hpp"
#include "shell/sim/sim_runner.hpp"
#include "testhost/control_channel.hpp"
#include "platform/sim/sim_platform.hpp"
#include "testhost/serve.hpp"

namespace {

struct Options {
  std::filesystem::path data_dir;
  std::optional<std::filesystem::path> temp_dir;
  std::optional<testhost::Json> pasteboard;
  std::optional<std::uint16_t> port;
};

// Guards standard output: one answer line at a time, and none torn by the exit.
std::mutex out_mutex;

[[noreturn]] void usage(const std::string& problem) {
  std::cerr << "quorvel-testhost: " << problem << "\n"
            << "usage: quorvel-testhost --data DIR [--temp DIR] [--pasteboard JSON] [--serve PORT]" << std::endl;
  std::_Exit(2);
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--data" && i + 1 < argc) {
      o.data_dir = argv[++i];
    } else if (a == "--pasteboard" && i + 1 < argc) {
      o.pasteboard = testhost::Json::parse(argv[++i], nullptr, false);
      if (o.pasteboard->is_discarded()) usage("--pasteboard takes a JSON object");
    } else if (a == "--temp" && i + 1 < argc) {
      o.temp_dir = std::filesystem::absolute(argv[++i]);
    } else if (a == "--serve" && i + 1 < argc) {
      char* end = nullptr;
      long port = std::strtol(argv[++i], &end, 10);
      if (!end || *end || port < 0 || port > 65535) usage("--serve takes a port from 0 (any free one) to 65535");
      o.port = static_cast<std::uint16_t>(port);
    } else {
      usage("unknown argument " + a);
    }
  }
  if (o.data_dir.empty()) usage("--data DIR is required");
  if (o.data_dir.is_relative()) o.data_dir = std::filesystem::absolute(o.data_dir);
  return o;
}

// Ends the process: output flushed, no static destructors under live threads. Only the
// output streams are flushed: flushing every stream would wait for stdin's lock, which the
// channel's reader holds while it waits for a line.
[[noreturn]] void end_process(int status) {
  {
    std::lock_guard lock(out_mutex);
    std::cout.flush();
    std::fflush(stdout);
  }
  std::cerr.flush();
  std::fflush(stderr);
  std::_Exit(status);
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  util::Clock& clock = util::system_clock();
  static platform::sim::SimPlatform host(clock);
  if (options.pasteboard) {
    try {
      testhost::apply_pasteboard(host, *options.pasteboard);
    } catch (const std::exception& e) {
      usage(std::string("--pasteboard: ") + e.what());
    }
  }

  auto write_line = [](const testhost::Json& line) {
    std::lock_guard lock(out_mutex);
    std::cout << line.dump(-1, ' ', false, testhost::Json::error_handler_t::replace) << '\n';
    std::cout.flush();
  };

  shell::sim::SimRunnerOptions runner_options;
  runner_options.threaded = true;
  runner_options.app.tasks = shell::sim::TaskMode::Pool;
  runner_options.app.on_exit = [](int status) { end_process(status); };

  runner_options.on_ready = [&](shell::sim::SimApp& app) {
    app.set_download_dir((options.data_dir / "Downloads").string());
    testhost::Json ready = {{"ready", true}, {"data", options.data_dir.string()}};
    if (options.port) {
      shell::CommandHook via_main_loop = [&app](shell::App&, shell::Invocation call) {
        app.invoke(std::move(call.window), std::move(call.command), std::move(call.args), std::move(call.respond));
      };
      auto served = testhost::start_web_server({app, via_main_loop, *options.port});
      if (!served) {
        std::cerr << "quorvel-testhost: cannot serve on port " << *options.port << ": " << served.error() << std::endl;
        end_process(1);
      }
      ready["port"] = served->port;
      ready["token"] = served->token;
    }
    // The channel reads on a thread of its own; the core loop stays on the main thread.
    auto* channel = new testhost::ControlChannel(app, host, write_line);
    std::thread([channel, &app] {
      std::string line;
      while (std::getline(std::cin, line)) {
        if (!line.empty()) channel->handle_line(line);
      }
      app.run_on_main_thread([&app] { app.exit(0); });
    }).detach();
    write_line(ready);
  };

  shell::sim::SimRunner runner(host.bundle(), clock, runner_options);

  app::RunOptions run_options = app::default_run_options();
  run_options.steps.open_database = [dir = options.data_dir, temp = options.temp_dir](shell::App& app) {
    // Without --temp nothing is taken over: the host's folder is its own.
    return database::open_database({dir, temp.value_or(dir / ".no-takeover")}, app.clock());
  };
  end_process(app::run(runner, std::move(run_options)));
}
