#pragma once
// Puts a verified release archive (a gzip tar holding one top-level folder) in place of the
// program's install folder: unpack next to it, check the program, swap the two folders.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "updates/extract.hpp"
#include "util/result.hpp"

namespace updates {

inline constexpr const char* kBundleMarker = ".quorvel-bundle";
// Marks a bundle that the system's package manager installed and updates: never replaced here.
inline constexpr const char* kPackageMarker = ".quorvel-package";
inline constexpr const char* kPackageManaged =
    "Quorvel was installed with the system's package manager, which updates its files: "
    "the new version is offered as a download instead.";


// The install folder of `executable`: its parent, when it holds the bundle marker and the
// user may replace it; kPackageManaged for a package's bundle; else "Failed to determine
// updater package extract path.".
util::Result<std::filesystem::path> install_folder(const std::filesystem::path& executable);

// Replaces `folder` with the archive's folder; the new program must be `folder`/`program`.
util::Result<void> install_archive(std::span<const unsigned char> archive,
                                   const std::filesystem::path& folder, const std::string& program,
                                   const ExtractLimits& limits = {});
// The same for the archive in the file open at `fd`, read from its start.
util::Result<void> install_archive_file(int fd, const std::filesystem::path& folder,
                                        const std::string& program, const ExtractLimits& limits = {});

// Removes what interrupted installs left beside the bundle in `dir`: folders named
// ".quorvel-update-" and six letters or digits, of the user's own, that no running install
// holds. Links and everything else are left alone, and nothing is followed through a link.
void remove_stale_staging(const std::filesystem::path& dir);

// A file only this process can reach, in `dir` (unnamed where the file system allows it,
// else removed from the folder at once), open for reading and writing; closed when dropped.
class PrivateFile {
 public:
  static util::Result<PrivateFile> create_in(const std::filesystem::path& dir);
  PrivateFile(PrivateFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  PrivateFile& operator=(PrivateFile&&) = delete;
  ~PrivateFile();
  int fd() const { return fd_; }

 private:
  explicit PrivateFile(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace updates
