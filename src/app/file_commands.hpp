#pragma once
// download_image (an image clip saved in the download folder) and reveal_file.
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "app/command_registry.hpp"
#include "util/result.hpp"

namespace app {

void register_file_commands(CommandRegistry& registry);

// A name that stays inside its folder: not empty, not "." or "..", no "/" and no NUL.
bool is_plain_file_name(std::string_view name);

// Writes `bytes` to dir/name through a temporary file renamed over the target, so a failed
// write leaves an existing file as it was. Creates `dir` when missing. Answers the path.
util::Result<std::filesystem::path> write_file_replacing(const std::filesystem::path& dir,
                                                         std::string_view name,
                                                         std::span<const unsigned char> bytes);

}  // namespace app
