/*
 * Carries out the clipboard read policy over the two backend hooks, offered and fetch. Each public
 * read takes one offered() snapshot. When that snapshot holds our own clip, the answer comes from
 * its bytes with no transfer; otherwise the type list decides which types are fetched. Text is
 * tried in kTextTypes order: STRING is converted from Latin-1 and every other type is made valid
 * UTF-8.
 */
#include "platform/clip_read.hpp"

#include <algorithm>

#include "platform/clip_text.hpp"
#include "util/unicode.hpp"

namespace platform {
namespace {

constexpr const char* kNoText = "no text on the clipboard";

std::string as_string(const std::vector<unsigned char>& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

bool only_nul(const std::vector<unsigned char>& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](unsigned char b) { return b == 0; });
}

}  // namespace

std::shared_ptr<const std::vector<unsigned char>> text_bytes(std::string_view text) {
  const auto* first = reinterpret_cast<const unsigned char*>(text.data());
  return std::make_shared<const std::vector<unsigned char>>(first, first + text.size());
}

bool Offered::may_have(std::string_view type) const {
  // An Unreadable list reports no type as possible, so nothing is fetched from it.
  switch (list) {
    case List::Known:
      return std::find(types.begin(), types.end(), type) != types.end();
    case List::Unlisted:
      return true;
    case List::Unreadable:
      break;
  }
  return false;
}

util::Result<std::string> PolicyPasteboard::read_text() {
  const Offered o = offered();
  if (o.own) {
    // Our own PNG yields no text.
    if (o.own->kind != OwnClip::Kind::Text) return util::err(kNoText);
    return as_string(*o.own->bytes);
  }
  if (o.list == Offered::List::Unreadable) return util::err(o.error);
  std::string failure;
  for (const std::string_view type : kTextTypes) {
    if (!o.may_have(type)) continue;
    Fetched f = fetch(std::string(type));
    if (!f.ok) {
      // Only failures that are not refusals are kept, and the last one wins; if every type was
      // refused or skipped, the error is kNoText.
      if (!f.refused) failure = f.error;
      continue;
    }
    // What the owner sent instead of a text, or a text with nothing in it, is no text.
    if (!f.as_asked || only_nul(f.bytes)) continue;
    const std::string bytes = as_string(f.bytes);
    return type == "STRING" ? latin1_to_utf8(bytes) : util::unicode::to_valid_utf8(bytes);
  }
  return util::err(failure.empty() ? std::string(kNoText) : failure);
}

std::optional<std::vector<unsigned char>> PolicyPasteboard::read_data(const std::string& mime) {
  const Offered o = offered();
  if (o.own) {
    // Our own clip answers only image/png, and only when it is a PNG.
    if (o.own->kind == OwnClip::Kind::Png && mime == "image/png") return *o.own->bytes;
    return std::nullopt;
  }
  if (!o.may_have(mime)) return std::nullopt;
  Fetched f = fetch(mime);
  // Empty data counts as no data.
  if (!f.ok || f.bytes.empty()) return std::nullopt;
  return std::move(f.bytes);
}

std::vector<std::string> PolicyPasteboard::read_file_paths() {
  // Goes through read_data, so our own clip or an owner that does not offer the list gives no
  // paths.
  const auto list = read_data(std::string(kUriList));
  if (!list) return {};
  return parse_uri_list(as_string(*list));
}

bool PolicyPasteboard::may_offer(const std::string& mime) {
  const Offered o = offered();
  if (o.own) return o.own->kind == OwnClip::Kind::Png && mime == "image/png";
  return o.may_have(mime);
}

bool PolicyPasteboard::may_offer_text() {
  const Offered o = offered();
  if (o.own) return o.own->kind == OwnClip::Kind::Text;
  return std::any_of(kTextTypes.begin(), kTextTypes.end(), [&](std::string_view t) { return o.may_have(t); });
}

bool PolicyPasteboard::content_is_secret() {
  const Offered o = offered();
  // Our own content, and an owner whose types are Unlisted or Unreadable, never count as secret,
  // and the hint is not fetched for them.
  if (o.own || o.list != Offered::List::Known || !o.may_have(kSecretHint)) return false;
  const Fetched f = fetch(std::string(kSecretHint));
  // A hint that cannot be read in time may well say "secret": the content counts as one.
  if (!f.ok) return true;
  const std::string value = as_string(f.bytes);
  return util::unicode::ascii_lower(util::unicode::trim_white_space(value)) == "secret";
}

std::vector<std::string> PolicyPasteboard::offered_types() {
  const Offered o = offered();
  // Only a Known list is reported; Unlisted and Unreadable both give an empty list.
  if (o.own || o.list != Offered::List::Known) return {};
  return o.types;
}

}  // namespace platform
