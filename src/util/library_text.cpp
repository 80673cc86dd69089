/*
 * Scans smaps text one line at a time, treating each mapping header as the start of a record and
 * each later Anonymous or Swap line as evidence about it. A record is kept when its header names a
 * read-execute private mapping of a wanted, undeleted file and none of those lines shows a nonzero
 * size. drop_library_text reads this process's own smaps and passes each kept range to madvise
 * with MADV_DONTNEED, counting only the ranges the call accepts.
 */
#include "util/library_text.hpp"

#include <sys/mman.h>

#include <charconv>
#include <fstream>
#include <sstream>

namespace util {
namespace {

// "start-end perms offset dev inode   path": the range, the permissions and the path.
bool parse_header(std::string_view line, MappedRange& range, std::string_view& perms) {
  const auto dash = line.find('-');
  const auto space = line.find(' ');
  // The dash must come before the first space, so a dash found only in a later field is refused.
  if (dash == std::string_view::npos || space == std::string_view::npos || dash > space) return false;
  auto hex = [](std::string_view s, std::uintptr_t& out) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out, 16);
    return ec == std::errc() && p == s.data() + s.size();
  };
  if (!hex(line.substr(0, dash), range.start) || !hex(line.substr(dash + 1, space - dash - 1), range.end))
    return false;
  // The four characters right after the range, such as "r-xp".
  perms = line.substr(space + 1, 4);
  // The path is whatever follows the fifth field.
  std::size_t at = space;
  // Skips the permissions, offset, device and inode; a mapping with no path leaves `at` at npos
  // and the path empty.
  for (int field = 0; field < 4 && at != std::string_view::npos; ++field) {
    at = line.find_first_not_of(' ', at);
    at = at == std::string_view::npos ? at : line.find(' ', at);
  }
  range.path.clear();
  if (at != std::string_view::npos) {
    at = line.find_first_not_of(' ', at);
    // Taken to the end of the line, spaces included, so a " (deleted)" suffix stays visible.
    if (at != std::string_view::npos) range.path = std::string(line.substr(at));
  }
  return true;
}

bool is_header(std::string_view line) {
  // Field lines start with a capitalised key ("Rss:"), headers with a hex address.
  return !line.empty() && ((line[0] >= '0' && line[0] <= '9') || (line[0] >= 'a' && line[0] <= 'f')) &&
         line.find('-') < line.find(' ');
}

std::size_t kilobytes(std::string_view line) {
  std::size_t at = line.find_first_of("0123456789");
  std::size_t value = 0;
  // from_chars stops at the first non-digit: "Swap:   12 kB" gives 12; a line with no digits gives
  // 0.
  if (at != std::string_view::npos) std::from_chars(line.data() + at, line.data() + line.size(), value);
  return value;
}

}  // namespace

std::vector<MappedRange> clean_library_text(std::string_view smaps,
                                            std::span<const std::string_view> names) {
  std::vector<MappedRange> out;
  MappedRange current;
  bool candidate = false;
  bool clean = true;
  // Run at each new header and once more at the end, so the last mapping is judged too.
  auto finish = [&] {
    if (candidate && clean) out.push_back(current);
    candidate = false;
  };
  while (!smaps.empty()) {
    const auto nl = smaps.find('\n');
    const std::string_view line = smaps.substr(0, nl);
    smaps = nl == std::string_view::npos ? std::string_view() : smaps.substr(nl + 1);
    if (is_header(line)) {
      finish();
      std::string_view perms;
      // After an unparsable header `candidate` stays false, so its field lines are ignored.
      if (!parse_header(line, current, perms)) continue;
      const std::string_view path = current.path;
      bool named = false;
      // A plain substring test: "/dri/" matches any path with that directory component.
      for (auto name : names) named = named || path.find(name) != std::string_view::npos;
      candidate = named && perms == "r-xp" && !path.ends_with(" (deleted)");
      clean = true;
    } else if (candidate && (line.starts_with("Anonymous:") || line.starts_with("Swap:"))) {
      // Pages copied on write are anonymous (or swapped out): dropping them would lose them.
      clean = clean && kilobytes(line) == 0;
    }
  }
  finish();
  return out;
}

std::size_t drop_library_text(std::span<const std::string_view> names) {
  std::ifstream file("/proc/self/smaps");
  std::ostringstream text;
  text << file.rdbuf();
  std::size_t released = 0;
  for (const auto& range : clean_library_text(text.str(), names)) {
    // The whole range counts, resident pages or not, which is why the result is address space
    // rather than memory.
    if (madvise(reinterpret_cast<void*>(range.start), range.end - range.start, MADV_DONTNEED) == 0)
      released += range.end - range.start;
  }
  return released;
}

}  // namespace util
