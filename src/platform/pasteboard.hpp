#pragma once
// The system clipboard. Reads have time limits; none blocks for long on an owner that
// never answers. All methods may be called from any thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace platform {

class Pasteboard {
 public:
  virtual ~Pasteboard() = default;

  // Whether the clipboard can be read now (a reader "opens" it with this before reading);
  // false while the service has no connection, for example.
  virtual bool available() { return true; }

  // Moves on every change of clipboard owner and at once on our own writes. Never 0.
  virtual std::uint64_t change_count() = 0;

  // Where the platform reports changes: `callback` runs (on a thread of the platform's,
  // after change_count has moved) whenever another client changed the clipboard; our own
  // writes need not call it. One callback at a time; an empty one stops the calls. A
  // platform without such reports never calls it, and readers keep polling.
  virtual void set_change_callback(std::function<void()> callback) { (void)callback; }

  // Plain text (UTF-8) of the clipboard, or an error when there is none or the read failed.
  virtual util::Result<std::string> read_text() = 0;
  // Raw data offered under a MIME type ("image/png", "image/tiff", "image/jpeg"), or none.
  virtual std::optional<std::vector<unsigned char>> read_data(const std::string& mime) = 0;
  // False only when the owner's list of offered types is known and lacks `mime`, so a read
  // of it cannot succeed until the clipboard changes.
  virtual bool may_offer(const std::string& mime) {
    (void)mime;
    return true;
  }
  // The same for text: false only when the owner is known to offer no text type.
  virtual bool may_offer_text() { return true; }
  // Local file paths of the file URLs offered (text/uri-list), in order.
  virtual std::vector<std::string> read_file_paths() = 0;
  // True when the owner marks its content as a secret (password managers).
  virtual bool content_is_secret() = 0;
  // The types another owner offers, where it listed them; empty otherwise.
  virtual std::vector<std::string> offered_types() { return {}; }

  // Takes the clipboard with a text, or with a PNG image.
  virtual util::Result<void> write_text(const std::string& text) = 0;
  virtual util::Result<void> write_png(const std::vector<unsigned char>& png) = 0;
  // Also offers the text as the primary selection (X11: what a middle click or xterm's
  // Shift+Insert pastes), where the desktop has one. The clipboard does not change.
  virtual util::Result<void> write_primary_text(const std::string& text) {
    (void)text;
    return util::err("no primary selection");
  }
};

}  // namespace platform
