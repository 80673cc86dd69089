#pragma once
// What a clipboard service connects to and the bounds of its transfers, alike on X11 and
// Wayland: no read blocks a caller for good and none grows without limit.
#include <chrono>
#include <cstddef>
#include <string>

namespace platform {

struct ClipboardOptions {
  std::string display;  // empty: the session's ($DISPLAY, or $WAYLAND_DISPLAY)
  // Time an owner has to answer a read, and to send each further chunk.
  std::chrono::milliseconds answer_timeout{1000};
  // Longest a whole read may take.
  std::chrono::milliseconds transfer_timeout{10000};
  // Time a reader has to take each chunk of what we offer.
  std::chrono::milliseconds requestor_timeout{5000};
  // Largest read accepted from another owner.
  std::size_t max_transfer_bytes = std::size_t{256} << 20;
};

}  // namespace platform
