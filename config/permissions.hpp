#pragma once
// The six permission sets of the built-in configuration.
#include <vector>

#include "shell/app_config.hpp"

namespace config {

std::vector<shell::PermissionSet> permission_sets();

}  // namespace config
