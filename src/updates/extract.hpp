#pragma once
// Unpacking a release archive (gzip tar) into a fresh folder, entry by entry, with nothing
// but descriptors of folders already written: every component is opened without following
// links, files are created exclusively, and each link's target is resolved against the
// entries written so far, links to links included. An entry that would leave the archive's
// top-level folder, or be written through a link, is refused.
#include <cstdint>
#include <filesystem>
#include <functional>

#include "util/result.hpp"

struct archive;

namespace updates {

struct ExtractLimits {
  std::uint64_t max_entries = 10'000;
  std::uint64_t max_bytes = std::uint64_t(1) << 30;
};

// Opens the reader on its source (memory or a file); ARCHIVE_OK on success.
using ArchiveOpener = std::function<int(archive*)>;

// Unpacks into `dest`, which must not exist yet; answers the name of the single top-level
// folder, or "invalid updater binary format".
util::Result<std::filesystem::path> extract_archive(const ArchiveOpener& open,
                                                    const std::filesystem::path& dest,
                                                    const ExtractLimits& limits);

}  // namespace updates
