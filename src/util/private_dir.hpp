#pragma once
// The user's own folders and files: owned by this user and writable by nobody else. A folder
// or file of another account, or one others can write, is refused with a text that names
// the path and says why.
#include <filesystem>
#include <string>

namespace util {

// Creates the folder's missing parents as usual and the folder itself 0700; an existing
// folder of the user's own is narrowed to 0700. Empty on success, else "<path>: <why>".
std::string make_private_dir(const std::filesystem::path& dir);

// The open file `fd` at `path` is a regular file (or a socket, with `socket`) of this user's
// that others cannot write, narrowing it to `mode` when it is the user's own. Empty on
// success, else "<path>: <why>".
std::string check_private_file(int fd, const std::filesystem::path& path, unsigned mode);

// The same for what lies at `path` now, without following a link; empty when nothing is there.
// A socket only needs to be the user's own (connecting to it takes write permission).
std::string check_private_path(const std::filesystem::path& path, unsigned mode);

}  // namespace util
