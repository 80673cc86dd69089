#pragma once
// Opening URLs with the desktop's default handlers and revealing files in the file manager.
// No shell is involved: GIO launches the handler with the URL as one argument.
#include <string>

#include "util/result.hpp"

namespace shell::gtk {

util::Result<void> open_with_system(const std::string& url);

// org.freedesktop.FileManager1.ShowItems on the session bus; without a file manager service,
// the file's folder is opened instead.
util::Result<void> reveal_in_file_manager(const std::string& path);

}  // namespace shell::gtk
