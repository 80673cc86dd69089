#pragma once
// The built-in application context: identity, the four start-up windows, the permission
// sets with the opener's URL scope, the updater settings and the default icon.
#include "shell/app_config.hpp"
#include "util/result.hpp"

namespace config {

util::Result<shell::AppConfig> build_app_context();

// The notch island's window (596 points wide), created at run time when first needed.
shell::WindowConfig notch_window_config(double height);

}  // namespace config
