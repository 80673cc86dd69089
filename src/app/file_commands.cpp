/*
 * Saves image clips in the download folder and reveals files. download_image decodes the data URL
 * and hands the bytes to write_file_replacing. That function checks the name, creates the folder,
 * then writes, syncs and closes a new exclusive temp file beside the target and renames it over
 * the target. Each failure after the temp file exists removes it. Both commands run on the main
 * loop.
 */
#include "app/file_commands.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "app/args.hpp"
#include "clipboard/image_data.hpp"
#include "util/unicode.hpp"

namespace app {

namespace {

std::string errno_text(int e) { return std::generic_category().message(e); }

// An unused name beside the target, created exclusively (no link is followed).
int create_temp_beside(const std::filesystem::path& dir, std::string_view name, std::filesystem::path& out) {
  // Shared by all threads; together with the process id, it gives each call its own name, such as
  // ".shot.png.4321.7.part".
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    out = dir / ("." + std::string(name) + "." + std::to_string(::getpid()) + "." +
                 std::to_string(counter.fetch_add(1)) + ".part");
    // O_EXCL with O_NOFOLLOW makes an existing file or link of that name fail with EEXIST, so
    // nothing already there is opened.
    int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    // Only EEXIST moves on to the next name; any other error, such as EACCES, is final.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  // After 100 taken names, errno is set so the caller reports "File exists".
  errno = EEXIST;
  return -1;
}

bool write_all(int fd, std::span<const unsigned char> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      // A short write continues from where it stopped, and an interrupted one is retried.
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

util::Result<Json> download_image(CommandContext& ctx) {
  ArgReader in(ctx);
  auto content = in.text("content");
  auto filename = in.text("filename");
  if (!in.ok()) return in.failure();

  auto bytes = clipboard::decode_image_data_url(content);
  if (!bytes) return util::err(bytes.error());
  auto dir = ctx.app.download_dir();
  if (!dir) return util::err("Failed to get download directory: " + dir.error());
  auto path = write_file_replacing(*dir, filename, *bytes);
  if (!path) return util::err(path.error());
  // The path is converted to valid UTF-8 so it can go into the JSON answer.
  return Json(util::unicode::to_valid_utf8(path->string()));
}

util::Result<Json> reveal_file(CommandContext& ctx) {
  ArgReader in(ctx);
  auto path = in.text("path");
  if (!in.ok()) return in.failure();
  auto r = ctx.app.reveal_path(path);
  if (!r) return util::err(r.error());
  return Json(nullptr);
}

}  // namespace

bool is_plain_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

util::Result<std::filesystem::path> write_file_replacing(const std::filesystem::path& dir,
                                                         std::string_view name,
                                                         std::span<const unsigned char> bytes) {
  // The name is checked before anything on disk changes.
  if (!is_plain_file_name(name))
    return util::err("Invalid file name: a plain file name is required, without \"/\"");
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return util::err("Failed to create file: " + ec.message());

  std::filesystem::path temp;
  int fd = create_temp_beside(dir, name, temp);
  if (fd < 0) return util::err("Failed to create file: " + errno_text(errno));
  // fsync comes before the rename, so the target name never points at unwritten data.
  if (!write_all(fd, bytes) || ::fsync(fd) != 0) {
    // errno is saved before close and unlink can change it.
    int e = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return util::err("Failed to write to file: " + errno_text(e));
  }
  if (::close(fd) != 0) {
    int e = errno;
    ::unlink(temp.c_str());
    return util::err("Failed to write to file: " + errno_text(e));
  }
  auto target = dir / std::string(name);
  // The rename stays within one folder and replaces the target in a single step.
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    int e = errno;
    ::unlink(temp.c_str());
    return util::err("Failed to create file: " + errno_text(e));
  }
  return target;
}

void register_file_commands(CommandRegistry& registry) {
  registry.add({"download_image", Route::Sync, download_image});
  registry.add({"reveal_file", Route::Sync, reveal_file});
}

}  // namespace app
