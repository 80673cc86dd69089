/*
 * Reads text and images from the pasteboard, retrying briefly while the owner may still be
 * supplying data. read_clipboard_image tries sources in order: PNG data, then copied file paths,
 * then a file in the home Desktop, Downloads or Pictures folder whose name matches the copied
 * text, and finally TIFF or JPEG data with retries. An image file is read only when its extension
 * is accepted, it is a regular file and it is within the encoded-size limit. When decoding fails,
 * the optional refused string says why. Reads go through the PasteboardHandle from open_clipboard,
 * which carries the clock used for the waits.
 */
#include "clipboard/pasteboard_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "platform/clip_read.hpp"
#include "util/image_codec.hpp"
#include "util/unicode.hpp"

namespace clipboard {
namespace {

using std::chrono::milliseconds;
namespace fs = std::filesystem;
namespace uc = util::unicode;

// Three waits between four attempts: at most 15 + 25 + 35 = 75 ms of sleeping before opening is
// given up.
constexpr std::array<milliseconds, 3> kOpenWaits = {milliseconds(15), milliseconds(25), milliseconds(35)};
// Read retries sleep at most 12 + 20 + 28 = 60 ms in all.
constexpr std::array<milliseconds, 3> kReadWaits = {milliseconds(12), milliseconds(20), milliseconds(28)};
// A copied text longer than this is never searched for as a file name.
constexpr std::size_t kMaxNameBytes = 180;

// Extensions that image_from_path will read. kImageNameEndings only decides whether a copied text
// is searched for, and it also lists TIFF and HEIC.
constexpr std::array<std::string_view, 6> kAcceptedExtensions = {"png", "jpg", "jpeg", "gif", "bmp", "webp"};
constexpr std::array<std::string_view, 9> kImageNameEndings = {
    ".png", ".jpg", ".jpeg", ".gif", ".webp", ".tif", ".tiff", ".heic", ".bmp"};
constexpr std::array<std::string_view, 3> kSearchFolders = {"/Desktop", "/Downloads", "/Pictures"};

// Calls `attempt` until it gives a value, at most once more than there are waits.
template <class F>
auto with_retries(util::Clock& clock, const std::array<milliseconds, 3>& waits, F attempt) {
  auto result = attempt();
  for (std::size_t i = 0; !result && i < waits.size(); ++i) {
    clock.sleep_for(waits[i]);
    result = attempt();
  }
  return result;
}

// Name without its extension; the whole name when it has no dot or only a leading one.
std::string_view file_stem(std::string_view name) {
  const auto dot = name.rfind('.');
  // ".bashrc" is kept whole, and "a.b.png" gives "a.b".
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

std::optional<std::string_view> file_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

// The bytes of a regular file of at most the image input limit. The open never waits (a
// FIFO or device of an image's name would block it), and anything but a regular file,
// or a file that turns out larger while read, gives none.
std::optional<std::vector<unsigned char>> read_image_file(const std::string& path) {
  // O_NOCTTY stops a terminal device from becoming the controlling terminal, and O_CLOEXEC keeps
  // the descriptor out of child processes.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const std::uint64_t limit = util::kMaxEncodedImageBytes;
  // A negative size, or one over the limit, is refused before any buffer is allocated.
  if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > limit) return std::nullopt;
  std::vector<unsigned char> bytes(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  for (;;) {
    if (done == bytes.size()) {
      // Read one byte past the size seen, to notice a file that grew.
      if (bytes.size() >= limit) break;
      // The buffer grows by up to 65537 bytes at a time, capped at the limit, so a file that grew
      // is still read whole as long as it stays within the limit.
      bytes.resize(std::min<std::uint64_t>(limit, bytes.size() + (1u << 16) + 1));
    }
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    // An interrupted read is simply retried.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  char extra;
  // A file that fills the limit exactly is refused when one more byte can still be read.
  if (done == limit && ::read(fd, &extra, 1) > 0) return std::nullopt;
  bytes.resize(done);
  return bytes;
}

std::optional<ClipboardImage> image_from_named_file(std::optional<std::string_view> copied,
                                                    const std::optional<std::string>& home) {
  if (!copied || !home) return std::nullopt;
  const std::string_view text = uc::trim_white_space(*copied);
  // Empty or multi-line texts, texts over 180 bytes, and names with neither an image ending nor a
  // "screenshot " prefix are never searched for.
  if (text.empty() || text.find('\n') != std::string_view::npos || text.size() > kMaxNameBytes ||
      !looks_like_image_name(text)) {
    return std::nullopt;
  }
  const std::string key = normalize_filename(text);
  for (auto folder : kSearchFolders) {
    std::error_code ec;
    fs::directory_iterator it(*home + std::string(folder), ec);
    // A missing or unreadable folder sets ec and is skipped, and an error while iterating ends
    // that folder's scan.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      const std::string name = uc::to_valid_utf8(it->path().filename().native());
      // Either the full normalised name or its stem must match: copying "Screenshot 1" finds
      // "screenshot 1.png" through its stem.
      if (normalize_filename(name) != key && normalize_filename(file_stem(name)) != key) continue;
      // A match that cannot be read or decoded does not end the search; the next entry is tried.
      if (auto image = image_from_path(it->path().native())) return image;
    }
  }
  return std::nullopt;
}

// The width and height a PNG's header gives, or none for other data.
std::optional<std::pair<std::uint32_t, std::uint32_t>> png_size(const std::vector<unsigned char>& data) {
  static constexpr unsigned char kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13,
                                                 'I',  'H', 'D', 'R'};
  // The data must hold at least 24 bytes and begin with kSignature; width and height are then read
  // big-endian at offsets 16 and 20.
  if (data.size() < 24 || !std::equal(std::begin(kSignature), std::end(kSignature), data.begin())) return std::nullopt;
  auto be32 = [&](std::size_t at) {
    return std::uint32_t{data[at]} << 24 | std::uint32_t{data[at + 1]} << 16 | std::uint32_t{data[at + 2]} << 8 |
           std::uint32_t{data[at + 3]};
  };
  return std::pair{be32(16), be32(20)};
}

// Decodes image data of `type`; when it gives no image, says why in `refused`.
std::optional<ClipboardImage> decode_or_note(const char* type, std::vector<unsigned char>&& data,
                                             std::string* refused) {
  const std::size_t size = data.size();
  // The size and header are read here because data is moved into the decoder on the next line.
  const auto pixels = png_size(data);
  if (auto image = rgba_from_encoded(std::move(data))) return image;
  if (refused == nullptr) return std::nullopt;
  const std::string bytes = std::to_string(size) + " bytes";
  // The pixel-limit message is given only when the header names a size that the limit refuses;
  // every other failure is reported as undecodable.
  if (pixels && !util::image_size_allowed(pixels->first, pixels->second)) {
    *refused = std::string("an image of ") + std::to_string(pixels->first) + "x" + std::to_string(pixels->second) +
               " pixels, over the pixel limit (" + type + ", " + bytes + ")";
  } else {
    *refused = std::string("an image that cannot be decoded (") + type + ", " + bytes + ")";
  }
  return std::nullopt;
}

}  // namespace

std::optional<PasteboardHandle> open_clipboard(platform::Pasteboard& pasteboard, util::Clock& clock) {
  // Availability is polled up to four times, sleeping 75 ms at most.
  const bool open = with_retries(clock, kOpenWaits, [&] { return pasteboard.available(); });
  if (!open) return std::nullopt;
  return PasteboardHandle{&pasteboard, &clock};
}

std::uint32_t read_change_count(platform::Pasteboard& pasteboard) {
  // Only the low 32 bits of the change count are kept.
  return static_cast<std::uint32_t>(pasteboard.change_count() & 0xFFFFFFFFu);
}

std::optional<std::string> read_clipboard_text(const PasteboardHandle& handle) {
  platform::Pasteboard& pb = *handle.pasteboard;
  auto text = pb.read_text();
  // Retrying cannot help while the owner is known to offer no text (an image copy, say).
  for (std::size_t i = 0; !text && i < kReadWaits.size() && pb.may_offer_text(); ++i) {
    handle.clock->sleep_for(kReadWaits[i]);
    text = pb.read_text();
  }
  // Text made only of white space counts as no text.
  if (!text || uc::is_blank(*text)) return std::nullopt;
  // Stored clips must be valid UTF-8; a service that passed bad bytes gets them replaced.
  if (!uc::is_valid_utf8(*text)) return uc::to_valid_utf8(*text);
  return std::move(text).value();
}

std::optional<ClipboardImage> read_library_image(platform::Pasteboard& pasteboard, std::string* refused) {
  // TIFF is tried before JPEG. A TIFF that fails to decode falls through to JPEG, and a later
  // failure overwrites the refused note.
  for (const char* mime : {"image/tiff", "image/jpeg"}) {
    if (auto data = pasteboard.read_data(mime)) {
      if (auto image = decode_or_note(mime, std::move(*data), refused)) return image;
    }
  }
  return std::nullopt;
}

std::optional<ClipboardImage> read_clipboard_image(const PasteboardHandle& handle,
                                                   const std::optional<std::string>& home,
                                                   std::optional<std::string_view> text,
                                                   std::string* refused) {
  platform::Pasteboard& pb = *handle.pasteboard;
  if (auto png = pb.read_data("image/png")) {
    if (auto image = decode_or_note("image/png", std::move(*png), refused)) return image;
  }
  for (const auto& path : pasteboard_files(pb)) {
    if (auto image = image_from_path(path)) return image;
  }
  if (auto image = image_from_named_file(text, home)) return image;
  // Retrying cannot help while the owner is known to offer neither type.
  if (!pb.may_offer("image/tiff") && !pb.may_offer("image/jpeg")) return std::nullopt;
  // Only the TIFF and JPEG reads are retried; the PNG, file-path and named-file sources are tried
  // once.
  return with_retries(*handle.clock, kReadWaits, [&] { return read_library_image(pb, refused); });
}

std::string describe_unstorable(platform::Pasteboard& pasteboard) {
  for (const std::string& type : pasteboard.offered_types()) {
    // MIME types only: X11's TARGETS, TIMESTAMP and the like describe the offer itself.
    if (type.find('/') == std::string::npos || type == platform::kSecretHint) continue;
    const auto data = pasteboard.read_data(type);
    // Only the first MIME type offered is described, with its data's byte count (0 when the data
    // cannot be read).
    return "nothing of it can be stored (" + type + ", " + std::to_string(data ? data->size() : 0) + " bytes)";
  }
  // The result is empty when no MIME type is offered.
  return {};
}

std::vector<std::string> pasteboard_files(platform::Pasteboard& pasteboard) {
  return pasteboard.read_file_paths();
}

bool looks_like_image_name(std::string_view text) {
  // Only the first 11 and the last 5 bytes matter; lower-case just those.
  const std::string_view t = uc::trim_white_space(text);
  if (t.size() < 4) return false;
  // The prefix test ignores case, and any text starting with "Screenshot " qualifies, whatever its
  // ending.
  if (t.size() >= 11 && uc::ascii_lower(t.substr(0, 11)) == "screenshot ") return true;
  // A tail of at most 5 bytes is enough for ".jpeg", ".tiff" and ".heic": "a.PNG" gives "a.png",
  // which matches ".png".
  const std::string tail = uc::ascii_lower(t.substr(t.size() - std::min<std::size_t>(t.size(), 5)));
  for (auto ending : kImageNameEndings) {
    if (std::string_view(tail).ends_with(ending)) return true;
  }
  return false;
}

std::string normalize_filename(std::string_view name) {
  std::string spaced;
  spaced.reserve(name.size());
  for (std::size_t pos = 0; pos < name.size();) {
    const std::size_t start = pos;
    const char32_t c = uc::next_code_point(name, pos);
    // U+00A0 and U+202F become plain spaces, so a name copied with them matches a file name that
    // uses ordinary spaces.
    if (c == 0x00A0 || c == 0x202F) {
      spaced += ' ';
    } else {
      spaced.append(name.substr(start, pos - start));
    }
  }
  std::string_view t = uc::trim_white_space(spaced);
  while (t.starts_with('"')) t.remove_prefix(1);
  while (t.ends_with('"')) t.remove_suffix(1);
  return uc::to_lower(t);
}

std::optional<ClipboardImage> image_from_path(const std::string& path) {
  const std::string name = fs::path(path).filename().native();
  const auto ext = file_extension(name);
  // A name without an extension, or whose extension is not valid UTF-8, is refused before the file
  // is opened.
  if (!ext || !uc::is_valid_utf8(*ext)) return std::nullopt;
  const std::string lower = uc::ascii_lower(*ext);
  bool accepted = false;
  // The extension test ignores case: "photo.JPG" is accepted and "photo.tiff" is not.
  for (auto a : kAcceptedExtensions) accepted = accepted || lower == a;
  if (!accepted) return std::nullopt;

  auto bytes = read_image_file(path);
  if (!bytes) return std::nullopt;
  return rgba_from_encoded(*bytes);
}

std::optional<std::string> home_from_environment() {
  const char* home = std::getenv("HOME");
  // An unset or non-UTF-8 HOME gives none, which turns off the named-file search in
  // read_clipboard_image.
  if (!home || !uc::is_valid_utf8(home)) return std::nullopt;
  return std::string(home);
}

}  // namespace clipboard
