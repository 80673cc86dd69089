/*
 * Adapts a ClipService to the PolicyPasteboard interface: open creates the service and wraps it,
 * and each call forwards to it, turning its selection, receive results and offers into the
 * platform's Offered, Fetched and OwnOffer shapes.
 */
#include "platform/wayland/wl_pasteboard.hpp"

namespace platform::wayland {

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

platform::Offered WaylandPasteboard::offered() {
  Selection selection = service_->selection();
  platform::Offered o;
  o.own = std::move(selection.own);
  // When the selection is our own, types stay empty and the caller gets the owned clip instead of
  // a MIME list.
  if (!o.own) o.types = std::move(selection.mime_types);
  return o;
}

platform::Fetched WaylandPasteboard::fetch(const std::string& type) {
  Received r = service_->receive(type);
  // The second argument tells the caller whether the only problem was that the type is not
  // offered, rather than a failed transfer.
  if (!r.ok()) return platform::Fetched::failure(describe(r.status), r.status == Received::Status::NotOffered);
  return platform::Fetched::success(std::move(r.bytes));
}

util::Result<void> WaylandPasteboard::write_text(const std::string& text) {
  return service_->take(
      OwnOffer{OwnOffer::Kind::Text, platform::text_bytes(text)});
}

util::Result<void> WaylandPasteboard::write_png(const std::vector<unsigned char>& png) {
  // The PNG bytes are copied once into a shared, immutable buffer that the offer holds.
  return service_->take(OwnOffer{OwnOffer::Kind::Png, std::make_shared<const std::vector<unsigned char>>(png)});
}

}  // namespace platform::wayland
