#pragma once
// Puts a verified release archive (a gzip tar holding one top-level folder) in place of the
// program's install folder: unpack next to it, check the program, swap the two folders.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "util/result.hpp"

namespace updates {

inline constexpr const char* kBundleMarker = ".quorvel-bundle";
// Marks a bundle that the system's package manager installed and updates: never replaced here.
inline constexpr const char* kPackageMarker = ".quorvel-package";
inline constexpr const char* kPackageManaged =
    "Quorvel was installed with the system's package manager, which updates its files: "
    "the new version is offered as a download instead.";

struct ExtractLimits {
  std::uint64_t max_entries = 10'000;
  std::uint64_t max_bytes = std::uint64_t(1) << 30;
};

// The install folder of `executable`: its parent, when it holds the bundle marker and the
// user may replace it; kPackageManaged for a package's bundle; else "Failed to determine
// updater package extract path.".
util::Result<std::filesystem::path> install_folder(const std::filesystem::path& executable);

// Replaces `folder` with the archive's folder; the new program must be `folder`/`program`.
util::Result<void> install_archive(std::span<const unsigned char> archive,
                                   const std::filesystem::path& folder, const std::string& program,
                                   const ExtractLimits& limits = {});

}  // namespace updates
