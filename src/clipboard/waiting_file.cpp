#include "clipboard/waiting_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <system_error>

#include "util/private_dir.hpp"

namespace clipboard {
namespace {

constexpr std::string_view kMagic = "quorvel waiting clips 1\n";
constexpr unsigned kFileMode = 0600;

void put_u64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

bool get_u64(std::string_view& in, std::uint64_t& v) {
  if (in.size() < 8) return false;
  v = 0;
  for (int i = 0; i < 8; ++i) v |= std::uint64_t(static_cast<unsigned char>(in[i])) << (8 * i);
  in.remove_prefix(8);
  return true;
}

bool get_bytes(std::string_view& in, std::uint64_t n, std::string& out) {
  if (in.size() < n) return false;
  out.assign(in.data(), n);
  in.remove_prefix(n);
  return true;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::string write_waiting_file(const std::filesystem::path& file, const std::deque<WaitingClip>& clips) {
  std::error_code ec;
  if (clips.empty()) {
    std::filesystem::remove(file, ec);
    return ec ? file.native() + ": " + ec.message() : std::string();
  }
  std::string data(kMagic);
  for (const auto& c : clips) {
    data += c.quick ? '\1' : '\0';
    put_u64(data, c.category.size());
    put_u64(data, c.content.size());
    data += c.category;
    data += c.content;
  }
  const std::string part = file.native() + ".part";
  ::unlink(part.c_str());
  const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
  if (fd < 0) return part + ": " + std::strerror(errno);
  (void)::fchmod(fd, kFileMode);
  const bool written = write_all(fd, data) && ::fdatasync(fd) == 0;
  const int error = errno;
  ::close(fd);
  if (!written || ::rename(part.c_str(), file.c_str()) != 0) {
    const int why = written ? errno : error;
    ::unlink(part.c_str());
    return file.native() + ": " + std::strerror(why);
  }
  return {};
}

std::deque<WaitingClip> read_waiting_file(const std::filesystem::path& file, std::size_t bound) {
  std::deque<WaitingClip> clips;
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return clips;
  struct stat st {};
  std::string data;
  if (util::check_private_file(fd, file, kFileMode).empty() && ::fstat(fd, &st) == 0 &&
      static_cast<std::uint64_t>(st.st_size) <= bound + kMagic.size() + 4096) {
    data.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < data.size()) {
      const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    data.resize(got);
  }
  ::close(fd);
  std::string_view in(data);
  if (in.substr(0, kMagic.size()) != kMagic) return {};
  in.remove_prefix(kMagic.size());
  while (!in.empty()) {
    WaitingClip clip;
    std::uint64_t category = 0, content = 0;
    clip.quick = in.front() == '\1';
    in.remove_prefix(1);
    if (!get_u64(in, category) || !get_u64(in, content) || !get_bytes(in, category, clip.category) ||
        !get_bytes(in, content, clip.content))
      return {};  // cut short: not a file written whole
    clips.push_back(std::move(clip));
  }
  return clips;
}

}  // namespace clipboard
