// The strict decoder accepts only canonical base64, so whatever it accepts encodes back to
// the same text; the data-URL decoder never crashes either.
#include <cstdlib>
#include <string_view>

#include "clipboard/image_data.hpp"
#include "util/base64.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto bytes = util::base64::decode(text);
  if (bytes.ok() && util::base64::encode(*bytes) != text) std::abort();
  if (!bytes.ok() && bytes.error().empty()) std::abort();
  (void)clipboard::decode_image_data_url(text);
  (void)clipboard::is_image_data_url(text);
  return 0;
}
