#pragma once
// Groups the HTTP client's small blocks into progress reports: one per kProgressBytes or
// kProgressInterval, whichever comes first, and the rest on flush().
#include <chrono>
#include <cstdint>
#include <optional>

#include "updates/self_updater.hpp"
#include "util/clock.hpp"

namespace updates {

inline constexpr std::uint64_t kProgressBytes = 256 * 1024;
inline constexpr auto kProgressInterval = std::chrono::milliseconds(100);

class ProgressCoalescer {
 public:
  ProgressCoalescer(const ChunkFn& sink, util::Clock& clock);
  void add(std::uint64_t length, std::optional<std::uint64_t> total);
  void flush();

 private:
  const ChunkFn& sink_;
  util::Clock& clock_;
  std::uint64_t pending_ = 0;
  std::optional<std::uint64_t> total_;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace updates
