/*
 * Tests how the named libraries' executable mappings are picked out of /proc smaps text and
 * dropped from memory. Synthetic smaps entries check which mappings are kept: only executable ones
 * whose path matches a name and that hold no anonymous or swapped pages. A real private mapping of
 * a temporary file then checks that dropping its pages brings its resident size to 0 while its
 * contents still read back from the file.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "util/library_text.hpp"

namespace {

// Builds one smaps entry. Size and Rss are fixed, Private_Dirty and Anonymous are set to
// `anonymous` and Swap to `swap`, and the permissions come from the header.
std::string mapping(const std::string& header, std::size_t anonymous = 0, std::size_t swap = 0) {
  return header + "\nSize:               1024 kB\nRss:                 512 kB\nPrivate_Dirty:       " +
         std::to_string(anonymous) + " kB\nAnonymous:           " + std::to_string(anonymous) +
         " kB\nSwap:                  " + std::to_string(swap) + " kB\nVmFlags: rd ex mr mw me\n";
}

// Substrings looked for in each mapping's path.
constexpr std::array<std::string_view, 2> kNames = {"/libLLVM", "/dri/"};

TEST(LibraryText, PicksTheCleanCodeOfTheNamedLibrariesOnly) {
  const std::string smaps =
      mapping("7f0000000000-7f0000100000 r--p 00000000 08:01 11 /usr/lib/libLLVM-15.so.1") +
      mapping("7f0000100000-7f0006000000 r-xp 00100000 08:01 11 /usr/lib/libLLVM-15.so.1") +
      mapping("7f0006000000-7f0006800000 r--p 06000000 08:01 11 /usr/lib/libLLVM-15.so.1", 8000) +
      mapping("7f0006800000-7f0006900000 rw-p 06800000 08:01 11 /usr/lib/libLLVM-15.so.1", 60) +
      mapping("7f1000000000-7f1000200000 r-xp 00000000 08:01 12 /usr/lib/x86_64-linux-gnu/dri/swrast_dri.so") +
      mapping("7f2000000000-7f2000200000 r-xp 00000000 08:01 13 /usr/lib/libwebkit2gtk-4.1.so.0") +
      mapping("7f3000000000-7f3000001000 r-xp 00000000 08:01 14 /usr/lib/libLLVM-14.so.1", 4) +
      mapping("7f4000000000-7f4000001000 r-xp 00000000 08:01 15 /tmp/libLLVM-15.so.1 (deleted)") +
      mapping("7f5000000000-7f5000021000 rw-p 00000000 00:00 0 ") +
      mapping("7ffd00000000-7ffd00021000 rw-p 00000000 00:00 0                          [stack]");
  const auto picked = util::clean_library_text(smaps, kNames);
  // Only the clean r-xp libLLVM-15 range and the dri one qualify. The r--p and rw-p ranges,
  // webkit, libLLVM-14 with 4 kB anonymous, the deleted file, the anonymous range and the stack do
  // not.
  ASSERT_EQ(picked.size(), 2u);
  EXPECT_EQ(picked[0].start, 0x7f0000100000u);
  EXPECT_EQ(picked[0].end, 0x7f0006000000u);
  EXPECT_EQ(picked[0].path, "/usr/lib/libLLVM-15.so.1");
  EXPECT_EQ(picked[1].path, "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so");
}

TEST(LibraryText, AMappingWithACopiedPageIsKept) {
  // A page copied on write is anonymous while resident, and counts as swap once swapped out.
  for (auto [anonymous, swap] : {std::pair{4, 0}, {0, 4}}) {
    const auto smaps =
        mapping("7f0000100000-7f0006000000 r-xp 00100000 08:01 11 /usr/lib/libLLVM-15.so.1", anonymous, swap);
    EXPECT_TRUE(util::clean_library_text(smaps, kNames).empty()) << anonymous << " " << swap;
  }
  EXPECT_TRUE(util::clean_library_text("", kNames).empty());
  EXPECT_TRUE(util::clean_library_text("not a mapping\nRss: 4 kB\n", kNames).empty());
}

// A header line is recognised by a '-' before the first space and a leading hex digit. The
// function returns the Rss in kB of the mapping starting at `start`, or SIZE_MAX if no such
// mapping is found.
std::size_t resident_kb(std::uintptr_t start) {
  std::ifstream file("/proc/self/smaps");
  std::string line;
  bool in = false;
  while (std::getline(file, line)) {
    if (line.find('-') < line.find(' ') && std::isxdigit(static_cast<unsigned char>(line[0]))) {
      in = std::strtoull(line.c_str(), nullptr, 16) == start;
    } else if (in && line.starts_with("Rss:")) {
      return std::strtoull(line.c_str() + 4, nullptr, 10);
    }
  }
  return SIZE_MAX;
}

// A real mapping of a file: its pages leave the process and read back the same afterwards.
TEST(LibraryText, DroppedPagesLeaveTheProcessAndReadBackFromTheFile) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("quorvel-library-text-" + std::to_string(getpid()) + ".so");
  const std::size_t size = 64 * 4096;
  std::vector<unsigned char> bytes(size);
  // The value also shifts with the page number, so a page read back from the wrong offset would
  // fail the memcmp.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + i / 4096);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), size);
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  void* at = mmap(nullptr, size, PROT_READ | PROT_EXEC, MAP_PRIVATE, fileno(f), 0);
  std::fclose(f);
  if (at == MAP_FAILED) {
    std::filesystem::remove(path);
    GTEST_SKIP() << "the temporary folder does not allow executable mappings";
  }
  auto* mapped = static_cast<const unsigned char*>(at);
  unsigned sum = 0;
  // Touching one byte per page makes all 64 pages resident: 64*4096/1024 = 256 kB.
  for (std::size_t i = 0; i < size; i += 4096) sum += mapped[i];
  EXPECT_GT(sum, 0u);
  const auto start = reinterpret_cast<std::uintptr_t>(at);
  EXPECT_EQ(resident_kb(start), size / 1024);

  const std::string name = path.filename().string();
  const std::array<std::string_view, 1> names = {name};
  // Returns the number of bytes dropped, the whole mapping here. Afterwards no page stays
  // resident, yet reading the mapping again gives back the file's bytes.
  EXPECT_EQ(util::drop_library_text(names), size);
  EXPECT_EQ(resident_kb(start), 0u);
  EXPECT_EQ(std::memcmp(mapped, bytes.data(), size), 0);

  munmap(at, size);
  std::filesystem::remove(path);
}

}  // namespace
