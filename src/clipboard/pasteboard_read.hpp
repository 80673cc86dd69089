#pragma once
// Reading the clipboard: its text, and an image from the first source that gives one
// (PNG data, file URLs, an image file named by the copied text, TIFF/JPEG data).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clipboard/image_data.hpp"
#include "platform/pasteboard.hpp"
#include "util/clock.hpp"

namespace clipboard {

// An opened clipboard; reads through it retry with waits on its clock.
struct PasteboardHandle {
  platform::Pasteboard* pasteboard;
  util::Clock* clock;
};

// Up to 4 attempts, waiting 15, 25 and 35 ms after the first three failures.
std::optional<PasteboardHandle> open_clipboard(platform::Pasteboard& pasteboard, util::Clock& clock);

// The change count as the watcher keeps it: its low 32 bits.
std::uint32_t read_change_count(platform::Pasteboard& pasteboard);

// The text exactly as read, or none when there is none (4 reads, 12/20/28 ms apart) or it
// is blank.
std::optional<std::string> read_clipboard_text(const PasteboardHandle& handle);

// `home` is the value of HOME (none when unset or not valid UTF-8); `text` is what
// read_clipboard_text gave for this change, searched for as an image file name, so that
// the owner is not asked for its text a second time. When image data was there but gave no
// image, `refused` (if given) says why and how large it was, never what it holds.
std::optional<ClipboardImage> read_clipboard_image(const PasteboardHandle& handle,
                                                   const std::optional<std::string>& home,
                                                   std::optional<std::string_view> text,
                                                   std::string* refused = nullptr);

// The image the clipboard service itself decodes (TIFF, else JPEG data), read once.
std::optional<ClipboardImage> read_library_image(platform::Pasteboard& pasteboard, std::string* refused = nullptr);

// Why a change that gave neither text nor image was not stored, with the size of what was
// offered (read once to measure it); empty when nothing was offered.
std::string describe_unstorable(platform::Pasteboard& pasteboard);

// The local paths of the file URLs offered, in order.
std::vector<std::string> pasteboard_files(platform::Pasteboard& pasteboard);

bool looks_like_image_name(std::string_view text);
std::string normalize_filename(std::string_view name);
std::optional<ClipboardImage> image_from_path(const std::string& path);

// HOME from the environment, when set and valid UTF-8.
std::optional<std::string> home_from_environment();

}  // namespace clipboard
