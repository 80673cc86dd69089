// Any bytes: decoding never crashes, and an image it gives is consistent and within bounds.
#include <cstdlib>

#include "clipboard/image_data.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  auto image = clipboard::rgba_from_encoded(std::span(data, size));
  if (image) {
    if (!util::image_size_allowed(image->width, image->height)) std::abort();
    if (image->bytes.size() != image->width * image->height * 4) std::abort();
    (void)clipboard::calculate_hash(image->bytes);
    // A PNG kept for the encoder decodes to exactly these pixels.
    if (!image->png.empty()) {
      auto again = clipboard::rgba_from_encoded(image->png);
      if (!again || again->bytes != image->bytes) std::abort();
    }
  }
  return 0;
}
