#include "platform/x11/x11_pasteboard.hpp"

#include <algorithm>
#include <mutex>

#include "platform/x11/x11_clip_service.hpp"
#include "platform/clip_text.hpp"
#include "util/unicode.hpp"

namespace platform::x11 {
namespace {

constexpr const char* kTextTargets[] = {"UTF8_STRING", "text/plain;charset=utf-8", "STRING"};
constexpr const char* kSecretHint = "x-kde-passwordManagerHint";

std::string as_string(const std::vector<unsigned char>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

X11Pasteboard::X11Pasteboard(std::unique_ptr<ClipService> service) : service_(std::move(service)) {}
X11Pasteboard::~X11Pasteboard() = default;

util::Result<std::unique_ptr<X11Pasteboard>> X11Pasteboard::open(Options options) {
  auto service = ClipService::start(options);
  if (!service) return util::err(service.error());
  return std::unique_ptr<X11Pasteboard>(new X11Pasteboard(std::move(*service)));
}

bool X11Pasteboard::available() { return service_->alive(); }

std::uint64_t X11Pasteboard::change_count() { return service_->change_count(); }

void X11Pasteboard::set_change_callback(std::function<void()> callback) {
  service_->set_change_callback(std::move(callback));
}

util::Result<std::string> X11Pasteboard::read_text() {
  if (auto own = service_->owned()) {
    if (own->kind != Offer::Kind::Text) return util::err("no text on the clipboard");
    return as_string(*own->bytes);
  }
  const TargetList targets = service_->targets();
  if (targets.status == Conversion::Status::TimedOut || targets.status == Conversion::Status::Failed) {
    return util::err(describe(targets.status));
  }
  Conversion::Status last = Conversion::Status::Refused;
  for (const char* target : kTextTargets) {
    // An owner that cannot list its targets is asked for each text target in turn.
    if (targets.status == Conversion::Status::Ok && !targets.offers(target)) continue;
    Conversion c = service_->convert(target);
    if (c.ok()) {
      const std::string bytes = as_string(c.bytes);
      return std::string_view(target) == "STRING" ? latin1_to_utf8(bytes) : util::unicode::to_valid_utf8(bytes);
    }
    last = c.status;
    if (last == Conversion::Status::TimedOut || last == Conversion::Status::Failed) break;
  }
  if (last == Conversion::Status::Refused) return util::err("no text on the clipboard");
  return util::err(describe(last));
}

std::optional<std::vector<unsigned char>> X11Pasteboard::read_data(const std::string& mime) {
  if (auto own = service_->owned()) {
    if (own->kind == Offer::Kind::Png && mime == "image/png") return *own->bytes;
    return std::nullopt;
  }
  if (!may_offer(mime)) return std::nullopt;
  Conversion c = service_->convert(mime);
  if (!c.ok() || c.bytes.empty()) return std::nullopt;
  return std::move(c.bytes);
}

bool X11Pasteboard::may_offer(const std::string& mime) {
  if (auto own = service_->owned()) return own->kind == Offer::Kind::Png && mime == "image/png";
  // An owner that refuses to list its targets is asked anyway; one that failed to answer is not.
  const TargetList targets = service_->targets();
  if (targets.status == Conversion::Status::Ok) return targets.offers(mime);
  return targets.status == Conversion::Status::Refused;
}

bool X11Pasteboard::may_offer_text() {
  if (auto own = service_->owned()) return own->kind == Offer::Kind::Text;
  const TargetList targets = service_->targets();
  if (targets.status != Conversion::Status::Ok) return targets.status == Conversion::Status::Refused;
  for (const char* target : kTextTargets) {
    if (targets.offers(target)) return true;
  }
  return false;
}

std::vector<std::string> X11Pasteboard::read_file_paths() {
  const auto list = read_data("text/uri-list");
  if (!list) return {};
  return parse_uri_list(as_string(*list));
}

bool X11Pasteboard::content_is_secret() {
  if (service_->owned()) return false;
  const TargetList targets = service_->targets();
  if (targets.status != Conversion::Status::Ok || !targets.offers(kSecretHint)) return false;
  Conversion c = service_->convert(kSecretHint);
  return c.ok() && as_string(c.bytes) == "secret";
}

util::Result<void> X11Pasteboard::write_text(const std::string& text) {
  return service_->take(
      Offer{Offer::Kind::Text, std::make_shared<const std::vector<unsigned char>>(text.begin(), text.end())});
}

util::Result<void> X11Pasteboard::write_primary_text(const std::string& text) {
  return service_->take_primary(
      Offer{Offer::Kind::Text, std::make_shared<const std::vector<unsigned char>>(text.begin(), text.end())});
}

util::Result<void> X11Pasteboard::write_png(const std::vector<unsigned char>& png) {
  return service_->take(Offer{Offer::Kind::Png, std::make_shared<const std::vector<unsigned char>>(png)});
}

}  // namespace platform::x11
