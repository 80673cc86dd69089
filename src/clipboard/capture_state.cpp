/*
 * CaptureState's writers: the seen change count, the reset after all clips are cleared, and the
 * marks left at a clip deletion.
 */
#include "clipboard/capture_state.hpp"

#include "clipboard/image_data.hpp"
#include "clipboard/pasteboard_read.hpp"

namespace clipboard {

void CaptureState::mark_seq_seen(std::uint32_t count) {
  if (count != 0) LAST_WATCHER_SEQ.set(count);
}

std::chrono::nanoseconds elapsed_since(const std::optional<SteadyTime>& instant, SteadyTime now) {
  // An instant that was never set counts as 10 s ago, so comparisons against shorter intervals
  // treat it as long past.
  if (!instant) return std::chrono::seconds(10);
  return now - *instant;
}

void CaptureState::reset_recent_state() {
  LAST_WATCHER_TEXT.set("");
  LAST_WATCHER_IMG_HASH.set(0);
  LAST_COPIED_BY_APP.set("");
  LAST_COPIED_IMAGE_HASH.set(std::nullopt);
}

void CaptureState::remember_deleted_clipboard(platform::Pasteboard& pasteboard) {
  // A change count of 0 leaves DELETED_AT_SEQ unchanged.
  if (const std::uint32_t count = read_change_count(pasteboard); count != 0) DELETED_AT_SEQ.set(count);
  if (!pasteboard.available()) return;
  // LAST_DELETED_HASH keeps its old value when no TIFF or JPEG image decodes.
  if (auto image = read_library_image(pasteboard)) LAST_DELETED_HASH.set(calculate_hash(image->bytes));
}

}  // namespace clipboard
