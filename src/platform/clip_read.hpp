#pragma once
// How the clipboard is read, alike on every desktop: which text types are asked for and in
// which order, the password-manager hint, our own content answered without a transfer, and
// the file list. A backend only says what the owner offers and fetches one type.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pasteboard.hpp"
#include "util/result.hpp"

namespace platform {

// What we ourselves put on the clipboard.
struct OwnClip {
  enum class Kind { Text, Png };
  Kind kind;
  std::shared_ptr<const std::vector<unsigned char>> bytes;  // UTF-8 text, or PNG bytes
};

// The bytes of a text we offer, copied in one piece.
std::shared_ptr<const std::vector<unsigned char>> text_bytes(std::string_view text);

// What the clipboard holds now, as far as it is known without reading content.
struct Offered {
  enum class List {
    Known,       // `types` is what the owner offers
    Unlisted,    // the owner would not list its types: each is asked for in turn
    Unreadable,  // the list could not be had: nothing is asked for, reads fail with `error`
  };
  std::optional<OwnClip> own;  // set while the clipboard holds our own content
  List list = List::Known;
  std::vector<std::string> types;
  std::string error;
  // Whether asking for `type` can succeed.
  bool may_have(std::string_view type) const;
};

// One type as the owner sent it.
struct Fetched {
  static Fetched success(std::vector<unsigned char> bytes, bool as_asked = true) {
    return Fetched{true, false, as_asked, std::move(bytes), {}};
  }
  static Fetched failure(std::string error, bool refused) { return Fetched{false, refused, true, {}, std::move(error)}; }

  bool ok = false;
  bool refused = false;  // the owner answered that it has no such type
  // False when the owner sent data of another kind than asked for (on X11: another type,
  // or not 8-bit).
  bool as_asked = true;
  std::vector<unsigned char> bytes;
  std::string error;  // why it failed, when not ok
};

// Text types asked for, in this order; STRING is ISO 8859-1, the others UTF-8.
inline constexpr std::array<std::string_view, 4> kTextTypes = {"UTF8_STRING", "text/plain;charset=utf-8",
                                                               "text/plain", "STRING"};
// Offered by password managers; the value "secret" marks the content as one.
inline constexpr std::string_view kSecretHint = "x-kde-passwordManagerHint";
inline constexpr std::string_view kUriList = "text/uri-list";

// A clipboard whose reads follow the policy above over the backend's two hooks.
class PolicyPasteboard : public Pasteboard {
 public:
  // The first offered text type that gives a text: a failed or refused read, data of another
  // kind and a text of NUL bytes alone move on to the next type.
  util::Result<std::string> read_text() final;
  std::optional<std::vector<unsigned char>> read_data(const std::string& mime) final;
  std::vector<std::string> read_file_paths() final;
  bool may_offer(const std::string& mime) final;
  bool may_offer_text() final;
  // True when the owner offers the hint and its value, trimmed of white space, is "secret"
  // in any letter case, and also when the hint is offered but cannot be read.
  bool content_is_secret() final;
  std::vector<std::string> offered_types() final;

 protected:
  virtual Offered offered() = 0;
  // Reads one type from the present owner, within the backend's time and size bounds.
  virtual Fetched fetch(const std::string& type) = 0;
};

}  // namespace platform
