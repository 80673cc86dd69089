#include "platform/wayland/wl_pasteboard.hpp"

#include "platform/clip_text.hpp"
#include "util/unicode.hpp"

namespace platform::wayland {
namespace {

// Text types read, UTF-8 ones first; STRING is ISO 8859-1.
constexpr const char* kTextTypes[] = {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain", "STRING"};
constexpr const char* kSecretHint = "x-kde-passwordManagerHint";

std::string as_string(const std::vector<unsigned char>& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace

WaylandPasteboard::WaylandPasteboard(std::unique_ptr<ClipService> service) : service_(std::move(service)) {}
WaylandPasteboard::~WaylandPasteboard() = default;

util::Result<std::unique_ptr<WaylandPasteboard>> WaylandPasteboard::open(const Options& options) {
  auto service = ClipService::open(options);
  if (!service) return util::err(service.error());
  return std::unique_ptr<WaylandPasteboard>(new WaylandPasteboard(std::move(*service)));
}

void WaylandPasteboard::set_change_callback(std::function<void()> callback) {
  service_->set_change_callback(std::move(callback));
}

bool WaylandPasteboard::available() { return service_->alive(); }

std::uint64_t WaylandPasteboard::change_count() { return service_->change_count(); }

util::Result<std::string> WaylandPasteboard::read_text() {
  const Selection selection = service_->selection();
  if (selection.own) {
    if (selection.own->kind != OwnOffer::Kind::Text) return util::err("no text on the clipboard");
    return as_string(*selection.own->bytes);
  }
  for (const char* type : kTextTypes) {
    if (!selection.offers(type)) continue;
    Received r = service_->receive(type);
    if (r.ok()) {
      const std::string bytes = as_string(r.bytes);
      return std::string_view(type) == "STRING" ? latin1_to_utf8(bytes) : util::unicode::to_valid_utf8(bytes);
    }
    // The clipboard changed meanwhile, or its owner failed: the next type cannot do better.
    return util::err(describe(r.status));
  }
  return util::err("no text on the clipboard");
}

std::optional<std::vector<unsigned char>> WaylandPasteboard::read_data(const std::string& mime) {
  const Selection selection = service_->selection();
  if (selection.own) {
    if (selection.own->kind == OwnOffer::Kind::Png && mime == "image/png") return *selection.own->bytes;
    return std::nullopt;
  }
  if (!selection.offers(mime)) return std::nullopt;
  Received r = service_->receive(mime);
  if (!r.ok() || r.bytes.empty()) return std::nullopt;
  return std::move(r.bytes);
}

bool WaylandPasteboard::may_offer(const std::string& mime) {
  const Selection selection = service_->selection();
  if (selection.own) return selection.own->kind == OwnOffer::Kind::Png && mime == "image/png";
  return selection.offers(mime);
}

bool WaylandPasteboard::may_offer_text() {
  const Selection selection = service_->selection();
  if (selection.own) return selection.own->kind == OwnOffer::Kind::Text;
  for (const char* type : kTextTypes) {
    if (selection.offers(type)) return true;
  }
  return false;
}

std::vector<std::string> WaylandPasteboard::read_file_paths() {
  const auto list = read_data("text/uri-list");
  if (!list) return {};
  return parse_uri_list(as_string(*list));
}

bool WaylandPasteboard::content_is_secret() {
  const Selection selection = service_->selection();
  if (selection.own || !selection.offers(kSecretHint)) return false;
  const Received r = service_->receive(kSecretHint);
  return r.ok() && as_string(r.bytes) == "secret";
}

util::Result<void> WaylandPasteboard::write_text(const std::string& text) {
  return service_->take(
      OwnOffer{OwnOffer::Kind::Text, std::make_shared<const std::vector<unsigned char>>(text.begin(), text.end())});
}

util::Result<void> WaylandPasteboard::write_png(const std::vector<unsigned char>& png) {
  return service_->take(OwnOffer{OwnOffer::Kind::Png, std::make_shared<const std::vector<unsigned char>>(png)});
}

}  // namespace platform::wayland
