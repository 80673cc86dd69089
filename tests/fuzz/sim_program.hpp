#pragma once
// The whole program on the simulated shell and platform, for the fuzz targets that drive it
// as pages do: its store in a fresh folder, every command registered, no watcher, no update
// checks (an update command fails at once), tasks run inline. Built once per fuzzer process.
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "compose/run.hpp"
#include "config/app_context.hpp"
#include "database/open.hpp"
#include "database/store.hpp"
#include "shell/sim/sim_runner.hpp"
#include "updates/self_updater.hpp"

namespace fuzzing {

class NoUpdates final : public updates::SelfUpdater {
 public:
  util::Result<std::optional<updates::Update>> check() override { return util::err("no update host here"); }
  util::Result<void> download_and_install(const updates::Update&, const updates::ChunkFn&,
                                          const updates::DoneFn&) override {
    return util::err("no update host here");
  }
};

inline shell::sim::SimApp& sim_program() {
  static shell::sim::SimApp* app = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-fuzz-XXXXXX").string();
    static const std::filesystem::path dir = ::mkdtemp(pattern.data());
    static platform::Platform platform;
    static shell::sim::SimRunner runner(platform, util::system_clock());
    app::RunOptions run;
    run.build_context = [] { return config::build_app_context(); };
    run.steps = app::default_setup_steps();
    run.steps.open_database = [](shell::App& a) { return database::open_database({dir, dir / "tmp"}, a.clock()); };
    run.steps.start_watcher = [](shell::App&, database::DbState) -> util::Result<void> { return {}; };
    run.steps.start_update_checks = nullptr;
    run.steps.notch_init = nullptr;
    run.steps.register_shortcuts = nullptr;
    if (app::run(runner, std::move(run)) != 0) abort();
    shell::sim::SimApp& sim = *runner.app();
    sim.set_download_dir((dir / "Downloads").string());
    sim.state().put(std::make_shared<updates::UpdaterFactory>(updates::UpdaterFactory{
        [](shell::App&) -> util::Result<std::shared_ptr<updates::SelfUpdater>> {
          return std::shared_ptr<updates::SelfUpdater>(std::make_shared<NoUpdates>());
        }}));
    return &sim;
  }();
  return *app;
}

}  // namespace fuzzing
