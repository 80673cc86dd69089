#pragma once
// The built-in application context: identity, the four start-up windows, the permission
// sets with the opener's URL scope, the updater settings and the default icon.
#include <string_view>

#include "shell/app_config.hpp"
#include "util/result.hpp"

namespace config {

util::Result<shell::AppConfig> build_app_context();

// The program's version and identifier, defined here so that a version change recompiles only
// this configuration.
std::string_view app_version();
std::string_view app_identifier();

// The updater's build settings: an update host, and a public key that parses (any form
// minisign writes, its base64 or the bare key line); the error names what is wrong.
util::Result<void> check_updater_settings(std::string_view host, std::string_view public_key);

// The notch island's window (596 points wide), created at run time when first needed.
shell::WindowConfig notch_window_config(double height);

}  // namespace config
