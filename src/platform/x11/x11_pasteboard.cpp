/*
 * Adapts a ClipService to the pasteboard interface. Every call forwards to the service, which the
 * pasteboard owns.
 */
#include "platform/x11/x11_pasteboard.hpp"

#include "platform/x11/x11_clip_service.hpp"

namespace platform::x11 {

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

platform::Offered X11Pasteboard::offered() {
  platform::Offered o;
  // While we own the selection, no targets are asked for and types stays empty.
  if ((o.own = service_->owned())) return o;
  TargetList targets = service_->targets();
  // A refused target list means the owner lists no types. Any other failure is reported as
  // unreadable, with its reason.
  switch (targets.status) {
    case Conversion::Status::Ok:
      o.types = std::move(targets.names);
      break;
    case Conversion::Status::Refused:
      o.list = platform::Offered::List::Unlisted;
      break;
    default:
      o.list = platform::Offered::List::Unreadable;
      o.error = describe(targets.status);
      break;
  }
  return o;
}

platform::Fetched X11Pasteboard::fetch(const std::string& type) {
  Conversion c = service_->convert(type);
  // The second argument tells the caller whether the owner refused the conversion, as opposed to
  // it failing.
  if (!c.ok()) return platform::Fetched::failure(describe(c.status), c.status == Conversion::Status::Refused);
  // The bytes are returned even when the type or format differs; the flag records whether they are
  // as asked.
  return platform::Fetched::success(std::move(c.bytes), c.type == c.target && c.format == 8);
}

util::Result<void> X11Pasteboard::write_text(const std::string& text) {
  return service_->take(
      Offer{Offer::Kind::Text, platform::text_bytes(text)});
}

util::Result<void> X11Pasteboard::write_primary_text(const std::string& text) {
  return service_->take_primary(
      Offer{Offer::Kind::Text, platform::text_bytes(text)});
}

util::Result<void> X11Pasteboard::write_png(const std::vector<unsigned char>& png) {
  // The PNG bytes are copied into a shared, immutable buffer that the offer holds.
  return service_->take(Offer{Offer::Kind::Png, std::make_shared<const std::vector<unsigned char>>(png)});
}

}  // namespace platform::x11
