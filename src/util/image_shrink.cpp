/*
 * Box-samples an RGBA image down into a target box: each output pixel maps to a block of source
 * rows and columns, and a 4 x 4 grid of samples spread over that block is averaged. The scale is
 * the smaller of the two side ratios, capped at 1, so the aspect ratio is kept and the image never
 * grows.
 */
#include "util/image_shrink.hpp"

#include <algorithm>
#include <cmath>

namespace util {

namespace {

std::uint64_t scaled_side(std::uint64_t side, double scale) {
  const double v = std::round(static_cast<double>(side) * scale);
  // A side that rounds to 0 becomes 1: 10000 x 2 into 100 x 100 has scale 0.01, and round(0.02) =
  // 0 becomes height 1.
  return v < 1 ? 1 : static_cast<std::uint64_t>(v);
}

}  // namespace

std::optional<RgbaImage> shrink_to_fit(std::uint64_t W, std::uint64_t H, std::span<const unsigned char> rgba,
                                       std::uint64_t max_width, std::uint64_t max_height) {
  if (W == 0 || H == 0 || max_width == 0 || max_height == 0) return std::nullopt;
  std::uint64_t needed = 0;
  // Overflow is checked so a huge W * H cannot wrap to a small size that `rgba` would pass.
  if (__builtin_mul_overflow(W, H, &needed) || __builtin_mul_overflow(needed, std::uint64_t{4}, &needed) ||
      rgba.size() < needed)
    return std::nullopt;

  const double scale = std::min({static_cast<double>(max_width) / static_cast<double>(W),
                                 static_cast<double>(max_height) / static_cast<double>(H), 1.0});
  const std::uint64_t w = std::min(scaled_side(W, scale), W);
  const std::uint64_t h = std::min(scaled_side(H, scale), H);

  RgbaImage out;
  out.width = w;
  out.height = h;
  out.bytes.resize(w * h * 4);
  unsigned char* dst = out.bytes.data();
  for (std::uint64_t ty = 0; ty < h; ++ty) {
    const std::uint64_t y0 = ty * H / h;
    // Rows y0 up to the next block's start, and never fewer than one.
    const std::uint64_t sy = std::max((ty + 1) * H / h, y0 + 1) - y0;
    for (std::uint64_t tx = 0; tx < w; ++tx) {
      const std::uint64_t x0 = tx * W / w;
      const std::uint64_t sx = std::max((tx + 1) * W / w, x0 + 1) - x0;
      unsigned sum[4] = {0, 0, 0, 0};
      for (std::uint64_t k = 0; k < 4; ++k) {
        // Samples at quarter steps: sy = 8 reads rows y0, y0+2, y0+4 and y0+6; sy = 1 reads y0
        // four times, so an unscaled image copies exactly.
        const std::uint64_t row = y0 + k * sy / 4;
        for (std::uint64_t j = 0; j < 4; ++j) {
          const unsigned char* px = rgba.data() + (row * W + x0 + j * sx / 4) * 4;
          for (int c = 0; c < 4; ++c) sum[c] += px[c];
        }
      }
      // Sixteen samples, so the shift by 4 divides by 16; the largest sum, 16 * 255 = 4080, fits
      // easily.
      for (int c = 0; c < 4; ++c) *dst++ = static_cast<unsigned char>(sum[c] >> 4);
    }
  }
  return out;
}

}  // namespace util
