/*
 * Sums chunk lengths and reports them to the sink once 256 KiB are pending or 100 ms have passed
 * since the last report.
 */
#include "updates/progress.hpp"

namespace updates {

ProgressCoalescer::ProgressCoalescer(const ChunkFn& sink, util::Clock& clock)
    : sink_(sink), clock_(clock), last_(clock.steady_now()) {}

void ProgressCoalescer::add(std::uint64_t length, std::optional<std::uint64_t> total) {
  pending_ += length;
  total_ = total;
  if (pending_ >= kProgressBytes || clock_.steady_now() - last_ >= kProgressInterval) flush();
}

void ProgressCoalescer::flush() {
  // With nothing pending, no empty report is sent.
  if (pending_ == 0) return;
  sink_(pending_, total_);
  pending_ = 0;
  last_ = clock_.steady_now();
}

}  // namespace updates
