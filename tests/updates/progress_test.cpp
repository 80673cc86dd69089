#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/sim/manual_clock.hpp"
#include "updates/progress.hpp"

namespace updates {
namespace {

using Report = std::pair<std::uint64_t, std::optional<std::uint64_t>>;

TEST(ProgressCoalescer, ReportsPerBlockOrIntervalAndTheRestOnFlush) {
  platform::sim::ManualClock clock;
  std::vector<Report> reports;
  ChunkFn sink = [&](std::uint64_t n, std::optional<std::uint64_t> total) { reports.emplace_back(n, total); };
  ProgressCoalescer progress(sink, clock);

  // 16 KiB blocks arriving quickly: one report per 256 KiB.
  for (int i = 0; i < 20; ++i) progress.add(16 * 1024, 1'000'000);
  EXPECT_EQ(reports, (std::vector<Report>{{256 * 1024, 1'000'000}}));

  // A slow block is reported once the interval has passed.
  clock.advance(kProgressInterval);
  progress.add(100, 1'000'000);
  EXPECT_EQ(reports.back(), Report(4 * 16 * 1024 + 100, 1'000'000));

  progress.add(7, std::nullopt);
  progress.flush();
  progress.flush();  // nothing left: no empty report
  EXPECT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports.back(), Report(7, std::nullopt));

  std::uint64_t sum = 0;
  for (const auto& r : reports) sum += r.first;
  EXPECT_EQ(sum, 20u * 16 * 1024 + 100 + 7);
}

}  // namespace
}  // namespace updates
