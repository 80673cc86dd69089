#pragma once
// Smaller copies of RGBA images for thumbnails.
#include <cstdint>
#include <optional>
#include <span>

#include "util/image_codec.hpp"

namespace util {

// The image scaled to fit within max_width x max_height (never enlarged, sides rounded, at
// least 1), each pixel the mean of 16 samples spread over its source area. None for an empty
// image, a zero box, or fewer than width * height * 4 bytes.
std::optional<RgbaImage> shrink_to_fit(std::uint64_t width, std::uint64_t height,
                                       std::span<const unsigned char> rgba, std::uint64_t max_width,
                                       std::uint64_t max_height);

}  // namespace util
