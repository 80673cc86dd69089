// Any text, valid UTF-8 or not: one of the six categories, unchanged by surrounding spaces.
#include <cstdlib>
#include <string>

#include "clipboard/classify.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string category = clipboard::detect_category(text);
  if (category != "color" && category != "link" && category != "email" && category != "code" &&
      category != "number" && category != "text") {
    std::abort();
  }
  if (clipboard::detect_category(" \n" + text + "\u3000") != category) std::abort();
  return 0;
}
