#pragma once
// The desktop program's start: the platform services and the GTK shell around the core.
// The program and the build made for tests (quorvel-automation) share it.
#include <span>

#include "app/compose/run.hpp"
#include "shell/assets.hpp"
#include "shell/gtk/web_host.hpp"

namespace quorvel {

struct DesktopOptions {
  app::RunOptions run = app::default_run_options();
  std::span<const shell::EmbeddedAsset> assets;  // empty: the embedded front end
  shell::gtk::WebHostExtension* web_extension = nullptr;
};

int run_desktop(int argc, char** argv, DesktopOptions options = {});

}  // namespace quorvel
