/*
 * Unpacks a gzip tar, read through libarchive, into a newly made folder and answers the name of
 * the archive's one top-level folder. extract_archive reads headers in order and refuses absolute
 * names, "..", hard links, entries outside the first entry's top-level name, and totals past the
 * limits. It then hands each entry to write_entry. write_entry reaches the entry's parent through
 * open_folder, one component at a time from the root descriptor and never through a link, and
 * makes the folder, file or link there. A link's target is first resolved by walk against what is
 * already on disk. Any refusal stops the whole extraction with the same error text and leaves the
 * entries already written in place.
 */
#include "updates/extract.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <archive.h>
#include <archive_entry.h>

namespace updates {

namespace fs = std::filesystem;

namespace {

constexpr const char* kInvalidFormat = "invalid updater binary format";
// Caps the links followed while resolving one link's target, so a chain or a cycle of links ends
// in refusal instead of endless recursion.
constexpr int kMaxLinkHops = 40;

// Owns one descriptor and closes it when destroyed. It can only be moved, because declaring the
// move constructor removes the implicit copies.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  // Swapping hands the previous descriptor to `o`, which closes it when it goes out of scope; in
  // open_folder that is `next` at the end of each pass.
  Fd& operator=(Fd&& o) noexcept {
    std::swap(fd_, o.fd_);
    return *this;
  }
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

using Parts = std::vector<std::string>;

// Splits at every slash and keeps the empty components: "a//b/" gives "a", "", "b", and "/a" gives
// "", "a". Callers skip the empty ones.
Parts split(std::string_view path) {
  Parts out;
  while (!path.empty()) {
    auto slash = path.find('/');
    out.emplace_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

std::string join(const Parts& parts) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : "/") + p;
  return out.empty() ? "." : out;
}

// The entry's components when its name is relative and has no "..".
std::optional<Parts> entry_parts(const char* raw) {
  // Empty or absolute names are refused. "a/./b//" gives {"a","b"}, while "./" leaves no
  // components and is refused as well.
  if (!raw || !*raw || raw[0] == '/') return std::nullopt;
  Parts out;
  for (auto& part : split(raw)) {
    if (part == "..") return std::nullopt;
    if (part.empty() || part == ".") continue;
    out.push_back(std::move(part));
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// O_NOFOLLOW makes a link in this place fail to open, so no later step can pass through a link.
Fd open_dir(int at, const std::string& name) {
  return Fd(openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The folder `parts` below `root`, each component a real folder (never a link), made when
// missing.
Fd open_folder(int root, const Parts& parts, std::size_t count) {
  // Starts from a duplicate of `root`, so the moves below can close each folder they leave without
  // closing the caller's root.
  Fd dir(fcntl(root, F_DUPFD_CLOEXEC, 0));
  for (std::size_t i = 0; dir && i < count; ++i) {
    Fd next = open_dir(dir.get(), parts[i]);
    // A missing component is made with 0755 and then opened. Any other failure leaves `next`
    // closed, which ends the loop and gives the caller a closed Fd.
    if (!next && errno == ENOENT && mkdirat(dir.get(), parts[i].c_str(), 0755) == 0)
      next = open_dir(dir.get(), parts[i]);
    dir = std::move(next);
  }
  return dir;
}

// Follows `target` from the folder `at` (components below the top-level folder `top`, every
// one a real folder) through what is written so far. Components that do not exist yet are
// taken as they stand, and no ".." may follow one (a later entry could make it a link).
// False when the walk would leave `top` or loops.
bool walk(int top, Parts& at, std::string_view target, int& hops, bool& missing) {
  if (target.empty() || target[0] == '/') return false;
  // Set once a component is an existing non-folder; any later real component is refused, because
  // nothing can lie below a file.
  bool at_file = false;
  for (const auto& part : split(target)) {
    if (part.empty() || part == ".") continue;
    if (at_file) return false;
    if (part == "..") {
      // `at` empty means the top-level folder itself, so ".." there would leave it.
      if (missing || at.empty()) return false;
      at.pop_back();
      continue;
    }
    at.push_back(part);
    if (missing) continue;
    struct stat st {};
    // Each component kept in `at` is already a real folder, because links are replaced by their
    // resolution, so the joined path reaches this component through no link.
    if (fstatat(top, join(at).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // Errors other than ENOENT refuse the walk. ENOENT switches to missing mode, where later
      // components are appended without checks.
      if (errno != ENOENT) return false;
      missing = true;
    } else if (S_ISLNK(st.st_mode)) {
      // The result is refused when readlinkat fills the buffer, since the text may be cut off. The
      // link's own component is then dropped and the target is walked from the link's folder, with
      // shared `hops` and `missing`. Example: at = {"bin"}, component "lib" links to "../lib64":
      // pop back to {"bin"}, then walk gives {} and {"lib64"}.
      if (++hops > kMaxLinkHops) return false;
      std::string link(PATH_MAX, '\0');
      ssize_t n = readlinkat(top, join(at).c_str(), link.data(), link.size());
      if (n <= 0 || static_cast<std::size_t>(n) >= link.size()) return false;
      link.resize(static_cast<std::size_t>(n));
      at.pop_back();
      if (!walk(top, at, link, hops, missing)) return false;
    } else if (!S_ISDIR(st.st_mode)) {
      at_file = true;
    }
  }
  return true;
}

// For the entry "pkg/bin/tool" the walk starts at {"bin"}: the top-level name and the link's own
// name are dropped. extract_archive only passes links with at least two components.
bool link_stays_inside(int top, const Parts& link_parts, const char* target) {
  if (!target) return false;
  // The link's folder, below the top-level folder.
  Parts at(link_parts.begin() + 1, link_parts.end() - 1);
  int hops = 0;
  bool missing = false;
  return walk(top, at, target, hops, missing);
}

// Each block is written at its own offset, so holes in sparse entries stay holes. Short writes
// resume where they stopped, and EINTR retries. Only ARCHIVE_EOF ends the read as a success.
bool copy_data(archive* in, archive_entry* entry, int fd) {
  const void* block;
  std::size_t size;
  la_int64_t offset;
  int rc;
  while ((rc = archive_read_data_block(in, &block, &size, &offset)) == ARCHIVE_OK) {
    const char* p = static_cast<const char*>(block);
    for (std::size_t done = 0; done < size;) {
      ssize_t w = pwrite(fd, p + done, size - done, static_cast<off_t>(offset + la_int64_t(done)));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      done += static_cast<std::size_t>(w);
    }
  }
  // The full length, also when a sparse file ends in a hole.
  return rc == ARCHIVE_EOF &&
         ftruncate(fd, static_cast<off_t>(std::max<la_int64_t>(archive_entry_size(entry), 0))) == 0;
}

// Writes one entry below `root`; false refuses the archive.
bool write_entry(archive* in, archive_entry* entry, int root, const Parts& parts) {
  // Every component but the last is made when missing.
  Fd parent = open_folder(root, parts, parts.size() - 1);
  if (!parent) return false;
  const std::string& name = parts.back();
  // The 0755 mask drops setuid, setgid, sticky and the group and other write bits.
  const auto perm = static_cast<mode_t>(archive_entry_perm(entry) & 0755);
  switch (archive_entry_filetype(entry)) {
    case AE_IFDIR: {
      // 0700 is added so the owner can still write later entries inside. An existing name passes
      // only when it is a real folder, so duplicate folder entries are accepted.
      if (mkdirat(parent.get(), name.c_str(), perm | 0700) == 0) return true;
      struct stat st {};
      return errno == EEXIST && fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
             S_ISDIR(st.st_mode);
    }
    case AE_IFREG: {
      // O_EXCL and O_NOFOLLOW make a duplicate name, or a link in its place, fail. The file is
      // 0600 until its data is written, and only then gets the entry's mode.
      Fd file(openat(parent.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
      return file && copy_data(in, entry, file.get()) && fchmod(file.get(), perm) == 0;
    }
    case AE_IFLNK: {
      // The top-level folder, against which the target must resolve. symlinkat then fails when the
      // name already exists.
      Fd top = open_folder(root, parts, 1);
      const char* target = archive_entry_symlink(entry);
      return top && link_stays_inside(top.get(), parts, target) &&
             symlinkat(target, parent.get(), name.c_str()) == 0;
    }
    default:
      // Devices, fifos and any other types refuse the archive.
      return false;
  }
}

}  // namespace

util::Result<fs::path> extract_archive(const ArchiveOpener& open, const fs::path& dest,
                                       const ExtractLimits& limits) {
  // mkdir fails when `dest` exists, so an existing folder is never written into.
  if (mkdir(dest.c_str(), 0700) != 0) return util::err(kInvalidFormat);
  Fd root(::open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  archive* in = archive_read_new();
  archive_read_support_filter_gzip(in);
  archive_read_support_format_tar(in);
  // Frees the reader on every return after this point.
  auto done = [&](util::Result<fs::path> r) {
    archive_read_free(in);
    return r;
  };
  if (!root || open(in) != ARCHIVE_OK) return done(util::err(kInvalidFormat));

  std::optional<std::string> top;
  std::uint64_t entries = 0, bytes = 0;
  archive_entry* entry = nullptr;
  for (;;) {
    int rc = archive_read_next_header(in, &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK) return done(util::err(kInvalidFormat));

    auto parts = entry_parts(archive_entry_pathname(entry));
    if (!parts || archive_entry_hardlink(entry)) return done(util::err(kInvalidFormat));
    // The first entry fixes the top-level name. A non-folder with a single component would lie
    // beside that folder and is refused.
    if (!top) top = parts->front();
    const bool is_dir = archive_entry_filetype(entry) == AE_IFDIR;
    if (parts->front() != *top || (!is_dir && parts->size() == 1))
      return done(util::err(kInvalidFormat));
    // Declared sizes are counted before the data is written, so an oversized entry is refused
    // before any of its bytes land. With max_entries 10000, the 10001st header is refused.
    bytes += static_cast<std::uint64_t>(std::max<la_int64_t>(archive_entry_size(entry), 0));
    if (++entries > limits.max_entries || bytes > limits.max_bytes)
      return done(util::err(kInvalidFormat));
    if (!write_entry(in, entry, root.get(), *parts)) return done(util::err(kInvalidFormat));
  }
  // An archive with no entries is refused.
  if (!top) return done(util::err(kInvalidFormat));
  return done(fs::path(*top));
}

}  // namespace updates
