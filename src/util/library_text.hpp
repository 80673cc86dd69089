#pragma once
// The resident code pages of shared libraries that a process loaded but never runs again.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace util {

struct MappedRange {
  std::uintptr_t start = 0;
  std::uintptr_t end = 0;
  std::string path;
};

// From the text of /proc/<pid>/smaps: the executable, private mappings of the files whose path
// contains one of `names`, when every page of the mapping still comes from its file (no page
// of it was ever copied on write). Mappings of deleted files are left out.
std::vector<MappedRange> clean_library_text(std::string_view smaps,
                                            std::span<const std::string_view> names);

// Unmaps the resident pages of this process's clean_library_text mappings. Nothing is lost:
// a page run again is read back from its file. Returns the bytes of address space released.
std::size_t drop_library_text(std::span<const std::string_view> names);

// The software GL driver (Mesa's DRI drivers and LLVM) comes into a process with its EGL
// display, and a process whose views draw on the CPU never runs it: some 35 MiB of its code is
// made resident while it loads.
inline constexpr std::array<std::string_view, 2> kUnusedGlDriverCode = {"/libLLVM", "/dri/"};

}  // namespace util
