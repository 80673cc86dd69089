/*
 * Replaces an install folder with the folder from a release archive. install_folder picks and
 * checks the target. install_archive and install_archive_file wrap their source in an opener and
 * share install_from, which clears stale staging folders, makes a locked staging folder beside the
 * install folder, extracts into it, checks the program, adds the bundle marker, syncs and swaps.
 * Staging deletes its folder on every return; after a swap that folder holds the old tree.
 * PrivateFile gives download code a temporary file with no name left in the folder.
 */
#include "updates/installer.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <string_view>

#include <archive.h>

namespace updates {

namespace fs = std::filesystem;

namespace {

constexpr const char* kInvalidFormat = "invalid updater binary format";
constexpr const char* kNoBinary = "binary for the current target not found in the archive";
constexpr const char* kNoExtractPath = "Failed to determine updater package extract path.";
constexpr const char* kMoveFailed = "Failed to move the new app into place";
constexpr std::uint16_t kMachineX86_64 = 62;

constexpr std::string_view kStagingPrefix = ".quorvel-update-";

// Removes the staging folder on every way out. Its lock tells a later start, or another
// install, that the folder is in use.
struct Staging {
  fs::path path;
  // A descriptor of the staging folder holding an exclusive flock. It is closed only after the
  // folder is removed.
  int lock = -1;
  ~Staging() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
    if (lock >= 0) close(lock);
  }
};

bool staging_name(std::string_view name) {
  // Exactly the prefix and six letters or digits, the shape of the name install_from asks mkdtemp
  // for.
  if (!name.starts_with(kStagingPrefix) || name.size() != kStagingPrefix.size() + 6) return false;
  for (char c : name.substr(kStagingPrefix.size()))
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

// Removes everything in the folder open at `dir` (closed here), never through a link.
void empty_folder(int dir) {
  // On success fdopendir owns `dir`, and closedir releases it; on failure it is closed here.
  // Errors are skipped, so removal is best effort.
  DIR* listing = fdopendir(dir);
  if (!listing) {
    close(dir);
    return;
  }
  while (dirent* entry = readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (fstatat(dirfd(listing), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      // O_NOFOLLOW keeps recursion out of a link put in place after the fstatat check.
      int sub = openat(dirfd(listing), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) empty_folder(sub);
      unlinkat(dirfd(listing), entry->d_name, AT_REMOVEDIR);
    } else {
      unlinkat(dirfd(listing), entry->d_name, 0);
    }
  }
  closedir(listing);
}

// A regular ELF file for x86-64.
bool is_program(const fs::path& path) {
  struct stat st {};
  // lstat refuses a link as the program.
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  unsigned char header[20] = {};
  std::ifstream file(path, std::ios::binary);
  if (!file.read(reinterpret_cast<char*>(header), sizeof header)) return false;
  // Bytes 18–19 hold e_machine, little-endian. Class 2 means 64-bit and data 1 means
  // little-endian; a file shorter than 20 bytes fails the read.
  std::uint16_t machine = static_cast<std::uint16_t>(header[18] | (header[19] << 8));
  return std::memcmp(header, "\x7f" "ELF", 4) == 0 && header[4] == 2 && header[5] == 1 &&
         machine == kMachineX86_64;
}

// Swaps `fresh` into `folder`; the old tree ends up at `fresh` (or inside `spare`).
util::Result<void> swap_in(const fs::path& fresh, const fs::path& folder, const fs::path& spare) {
  // RENAME_EXCHANGE swaps both folders in one step, so `folder` never goes missing.
  if (renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, folder.c_str(), RENAME_EXCHANGE) == 0) return {};
  // The two-rename fallback is only for kernels or file systems without exchange. Between the
  // renames `folder` is briefly absent, and when the second rename fails the old tree is put back.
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
  // The folder comes from the resolved path, so links to the program lead to the real install.
  fs::path exe = fs::canonical(executable, ec);
  if (ec) return util::err(kNoExtractPath);
  fs::path folder = exe.parent_path();
  // The package marker is checked first so package bundles get their own message.
  if (!folder.empty() && fs::exists(folder / kPackageMarker, ec)) return util::err(kPackageManaged);
  // Writing must be allowed in the folder and in its parent, because the swap renames entries in
  // the parent. For "/opt/x/app" that means "/opt/x" and "/opt".
  if (folder.empty() || folder == folder.root_path() || !fs::exists(folder / kBundleMarker, ec) ||
      access(folder.c_str(), W_OK) != 0 || access(folder.parent_path().c_str(), W_OK) != 0)
    return util::err(kNoExtractPath);
  return folder;
}

namespace {

util::Result<void> install_from(const ArchiveOpener& open, const fs::path& folder,
                                const std::string& program, const ExtractLimits& limits) {
  // Staging sits in the same parent as `folder` so the renames in swap_in stay on one file system.
  remove_stale_staging(folder.parent_path());
  std::string tmpl = (folder.parent_path() / (std::string(kStagingPrefix) + "XXXXXX")).string();
  if (!mkdtemp(tmpl.data())) return util::err("failed to create temporary directory");
  Staging staging{tmpl};
  staging.lock = ::open(tmpl.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (staging.lock < 0 || flock(staging.lock, LOCK_EX | LOCK_NB) != 0)
    return util::err("failed to create temporary directory");

  // "new" does not exist yet inside the fresh staging folder, as extract_archive requires.
  auto top = extract_archive(open, staging.path / "new", limits);
  if (!top) return util::err(top.error());
  fs::path fresh = staging.path / "new" / *top;
  std::error_code ec;
  if (!fs::is_directory(fresh, ec) || !is_program(fresh / program)) return util::err(kNoBinary);
  fs::permissions(fresh / program, fs::perms(0755), ec);
  if (ec) return util::err(ec.message());
  // The marker, never through a link the archive put in its place.
  int marker = ::open((fresh / kBundleMarker).c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (marker < 0) return util::err(kInvalidFormat);
  close(marker);

  // Flushes the unpacked tree to disk before the swap, so a crash cannot leave a swapped-in folder
  // with unwritten data.
  if (int fd = ::open(staging.path.c_str(), O_RDONLY | O_DIRECTORY); fd >= 0) {
    syncfs(fd);
    close(fd);
  }
  // The old tree lands inside staging, and Staging's destructor then deletes it.
  return swap_in(fresh, folder, staging.path / "old");
}

}  // namespace

util::Result<void> install_archive(std::span<const unsigned char> archive, const fs::path& folder,
                                   const std::string& program, const ExtractLimits& limits) {
  auto open = [&](struct archive* in) {
    // Reads from the caller's span, which must stay alive until install_from returns.
    return archive_read_open_memory(in, archive.data(), archive.size());
  };
  return install_from(open, folder, program, limits);
}

util::Result<void> install_archive_file(int fd, const fs::path& folder, const std::string& program,
                                        const ExtractLimits& limits) {
  auto open = [fd](struct archive* in) {
    // Rewinds first, so a file just written by a download can be passed as it is.
    if (lseek(fd, 0, SEEK_SET) != 0) return ARCHIVE_FATAL;
    return archive_read_open_fd(in, fd, 1 << 16);
  };
  return install_from(open, folder, program, limits);
}

void remove_stale_staging(const fs::path& dir) {
  int parent = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return;
  DIR* listing = fdopendir(parent);
  if (!listing) {
    close(parent);
    return;
  }
  while (dirent* entry = readdir(listing)) {
    if (!staging_name(entry->d_name)) continue;
    int folder = openat(dirfd(listing), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) continue;  // a link, or not a folder
    struct stat st {};
    // A running install holds its folder's lock; the kernel let go of a killed one's.
    if (fstat(folder, &st) != 0 || st.st_uid != getuid() || flock(folder, LOCK_EX | LOCK_NB) != 0) {
      close(folder);
      continue;
    }
    // A duplicate, because empty_folder closes what it is given and `folder` still holds the lock.
    empty_folder(dup(folder));
    unlinkat(dirfd(listing), entry->d_name, AT_REMOVEDIR);
    close(folder);
  }
  closedir(listing);
}

util::Result<PrivateFile> PrivateFile::create_in(const fs::path& dir) {
  // O_TMPFILE gives a file with no name. Where the file system lacks it, a named file is made and
  // unlinked at once.
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::string tmpl = (dir / ".quorvel-download-XXXXXX").string();
    fd = mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) return util::err("failed to create temporary directory");
    unlink(tmpl.c_str());
  }
  return PrivateFile(fd);
}

PrivateFile::~PrivateFile() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace updates
