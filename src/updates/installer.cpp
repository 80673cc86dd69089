#include "updates/installer.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <optional>

#include <archive.h>
#include <archive_entry.h>

namespace updates {

namespace fs = std::filesystem;

namespace {

constexpr const char* kInvalidFormat = "invalid updater binary format";
constexpr const char* kNoBinary = "binary for the current target not found in the archive";
constexpr const char* kNoExtractPath = "Failed to determine updater package extract path.";
constexpr const char* kMoveFailed = "Failed to move the new app into place";
constexpr std::uint16_t kMachineX86_64 = 62;

// Removes the staging folder on every way out.
struct Staging {
  fs::path path;
  ~Staging() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

// The entry's relative path when it is safe to unpack: relative, no "..", not empty.
std::optional<fs::path> safe_name(const char* raw) {
  if (!raw || !*raw || raw[0] == '/') return std::nullopt;
  fs::path out;
  for (const auto& part : fs::path(raw)) {
    if (part == "..") return std::nullopt;
    if (part == "." || part.empty()) continue;
    out /= part;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// A symbolic link may point only at something inside the top-level folder.
bool safe_link(const fs::path& name, const char* target) {
  if (!target || !*target || target[0] == '/') return false;
  fs::path resolved = (name.parent_path() / target).lexically_normal();
  auto first = resolved.begin();
  return first != resolved.end() && *first == *name.begin();
}

// Unpacks into `dest`; answers the name of the single top-level folder.
util::Result<fs::path> extract(std::span<const unsigned char> data, const fs::path& dest,
                               const ExtractLimits& limits) {
  archive* in = archive_read_new();
  archive* out = archive_write_disk_new();
  archive_read_support_filter_gzip(in);
  archive_read_support_format_tar(in);
  archive_write_disk_set_options(out, ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                          ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                          ARCHIVE_EXTRACT_NO_OVERWRITE);
  auto done = [&](util::Result<fs::path> r) {
    archive_read_free(in);
    archive_write_free(out);
    return r;
  };
  if (archive_read_open_memory(in, data.data(), data.size()) != ARCHIVE_OK)
    return done(util::err(kInvalidFormat));

  std::optional<fs::path> top;
  std::uint64_t entries = 0, bytes = 0;
  archive_entry* entry = nullptr;
  for (;;) {
    int rc = archive_read_next_header(in, &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK) return done(util::err(kInvalidFormat));

    auto name = safe_name(archive_entry_pathname(entry));
    auto type = archive_entry_filetype(entry);
    bool kind_ok = type == AE_IFREG || type == AE_IFDIR || type == AE_IFLNK;
    if (!name || !kind_ok || archive_entry_hardlink(entry) ||
        (type == AE_IFLNK && !safe_link(*name, archive_entry_symlink(entry))))
      return done(util::err(kInvalidFormat));
    if (!top) top = *name->begin();
    if (*name->begin() != *top || (type != AE_IFDIR && *name == *top))
      return done(util::err(kInvalidFormat));
    bytes += static_cast<std::uint64_t>(std::max<la_int64_t>(archive_entry_size(entry), 0));
    if (++entries > limits.max_entries || bytes > limits.max_bytes)
      return done(util::err(kInvalidFormat));

    archive_entry_set_pathname(entry, (dest / *name).c_str());
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
    if (archive_write_header(out, entry) != ARCHIVE_OK) return done(util::err(kInvalidFormat));
    const void* block;
    std::size_t size;
    la_int64_t offset;
    while ((rc = archive_read_data_block(in, &block, &size, &offset)) == ARCHIVE_OK) {
      if (archive_write_data_block(out, block, size, offset) != ARCHIVE_OK)
        return done(util::err(kInvalidFormat));
    }
    if (rc != ARCHIVE_EOF || archive_write_finish_entry(out) != ARCHIVE_OK)
      return done(util::err(kInvalidFormat));
  }
  if (!top) return done(util::err(kInvalidFormat));
  return done(*top);
}

// A regular ELF file for x86-64.
bool is_program(const fs::path& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  unsigned char header[20] = {};
  std::ifstream file(path, std::ios::binary);
  if (!file.read(reinterpret_cast<char*>(header), sizeof header)) return false;
  std::uint16_t machine = static_cast<std::uint16_t>(header[18] | (header[19] << 8));
  return std::memcmp(header, "\x7f" "ELF", 4) == 0 && header[4] == 2 && header[5] == 1 &&
         machine == kMachineX86_64;
}

// Swaps `fresh` into `folder`; the old tree ends up at `fresh` (or inside `spare`).
util::Result<void> swap_in(const fs::path& fresh, const fs::path& folder, const fs::path& spare) {
  if (renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, folder.c_str(), RENAME_EXCHANGE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return util::err(kMoveFailed);
  if (rename(folder.c_str(), spare.c_str()) != 0) return util::err(kMoveFailed);
  if (rename(fresh.c_str(), folder.c_str()) != 0) {
    (void)rename(spare.c_str(), folder.c_str());
    return util::err(kMoveFailed);
  }
  return {};
}

}  // namespace

util::Result<fs::path> install_folder(const fs::path& executable) {
  std::error_code ec;
  fs::path exe = fs::canonical(executable, ec);
  if (ec) return util::err(kNoExtractPath);
  fs::path folder = exe.parent_path();
  if (!folder.empty() && fs::exists(folder / kPackageMarker, ec)) return util::err(kPackageManaged);
  if (folder.empty() || folder == folder.root_path() || !fs::exists(folder / kBundleMarker, ec) ||
      access(folder.c_str(), W_OK) != 0 || access(folder.parent_path().c_str(), W_OK) != 0)
    return util::err(kNoExtractPath);
  return folder;
}

util::Result<void> install_archive(std::span<const unsigned char> archive, const fs::path& folder,
                                   const std::string& program, const ExtractLimits& limits) {
  std::string tmpl = (folder.parent_path() / ".quorvel-update-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return util::err("failed to create temporary directory");
  Staging staging{tmpl};

  auto top = extract(archive, staging.path / "new", limits);
  if (!top) return util::err(top.error());
  fs::path fresh = staging.path / "new" / *top;
  std::error_code ec;
  if (!fs::is_directory(fresh, ec) || !is_program(fresh / program)) return util::err(kNoBinary);
  fs::permissions(fresh / program, fs::perms(0755), ec);
  if (ec) return util::err(ec.message());
  std::ofstream(fresh / kBundleMarker, std::ios::app).close();

  if (int fd = open(staging.path.c_str(), O_RDONLY | O_DIRECTORY); fd >= 0) {
    syncfs(fd);
    close(fd);
  }
  return swap_in(fresh, folder, staging.path / "old");
}

}  // namespace updates
