/*
 * Serves our offer on an X selection: on_request turns a SelectionRequest into a property on the
 * requestor's window plus a SelectionNotify, either whole or, when larger than chunk_bytes_, as an
 * INCR transfer tracked in out_. Each PropertyDelete from that requestor sends the next chunk, and
 * once the zero-length end chunk is deleted the transfer is removed and the requestor unwatched.
 * Destroyed windows, window errors and requestors idle past requestor_timeout_ drop their
 * transfers; deadline reports the soonest idle deadline so the caller knows when on_timer is due.
 */
#include "platform/x11/x11_clip_owner.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/clip_text.hpp"

namespace platform::x11 {
namespace {

// Largest request a client without BIG-REQUESTS can send: every requestor can take a
// property of this size, so larger data goes through INCR in chunks of this size.
constexpr std::size_t kCoreMaxRequestBytes = 65535 * 4;
// Size of the ChangeProperty request header, subtracted so header plus chunk fit in one request.
constexpr std::size_t kChangePropertyHeaderBytes = 24;

// Packs the atoms as native 32-bit values, the layout a format-32 property takes.
std::shared_ptr<const std::vector<unsigned char>> atom_bytes(const std::vector<xcb_atom_t>& atoms) {
  auto bytes = std::make_shared<std::vector<unsigned char>>(atoms.size() * sizeof(xcb_atom_t));
  std::memcpy(bytes->data(), atoms.data(), bytes->size());
  return bytes;
}

}  // namespace

ClipOwner::ClipOwner(xcb_connection_t* c, const ClipAtoms& atoms,
                     std::chrono::milliseconds requestor_timeout)
    : c_(c), atoms_(atoms), requestor_timeout_(requestor_timeout) {
  // xcb reports the maximum request length in 4-byte units. Example: 65535 units is 262140 bytes,
  // minus 24 is 262116, already a multiple of 4, so chunks are 262116 bytes.
  const std::size_t ours = static_cast<std::size_t>(xcb_get_maximum_request_length(c_)) * 4;
  chunk_bytes_ = (std::min(ours, kCoreMaxRequestBytes) - kChangePropertyHeaderBytes) & ~std::size_t{3};
}

void ClipOwner::own(Offer offer, xcb_timestamp_t since) {
  // Replaces any earlier offer; since stamps the ownership for the current check in on_request and
  // for lost_at.
  offer_ = std::move(offer);
  since_ = since;
}

std::optional<ClipOwner::Answer> ClipOwner::answer_for(xcb_atom_t target) const {
  if (!offer_) return std::nullopt;
  const bool text = offer_->kind == Offer::Kind::Text;
  if (target == atoms_.targets) {
    // TARGETS lists itself and TIMESTAMP, then either the four text targets or image/png,
    // depending on the offer's kind.
    std::vector<xcb_atom_t> offered{atoms_.targets, atoms_.timestamp};
    if (text) {
      offered.insert(offered.end(), {atoms_.utf8_string, atoms_.text_plain_utf8, atoms_.text,
                                     atoms_.string});
    } else {
      offered.push_back(atoms_.image_png);
    }
    return Answer{atoms_.atom, 32, atom_bytes(offered)};
  }
  if (target == atoms_.timestamp) {
    auto bytes = std::make_shared<std::vector<unsigned char>>(sizeof since_);
    // TIMESTAMP answers with since_, the time ownership began, as a 32-bit INTEGER.
    std::memcpy(bytes->data(), &since_, sizeof since_);
    return Answer{atoms_.integer, 32, std::move(bytes)};
  }
  // TEXT is answered with type UTF8_STRING, so the property's type tells the requestor the
  // encoding it got.
  if (text && (target == atoms_.utf8_string || target == atoms_.text)) {
    return Answer{atoms_.utf8_string, 8, offer_->bytes};
  }
  if (text && target == atoms_.text_plain_utf8) return Answer{target, 8, offer_->bytes};
  if (text && target == atoms_.string) {
    const auto& utf8 = *offer_->bytes;
    // STRING is Latin-1, so the UTF-8 text is converted into a fresh buffer instead of sharing the
    // offer's.
    const std::string latin1 = utf8_to_latin1(
        std::string_view(reinterpret_cast<const char*>(utf8.data()), utf8.size()));
    return Answer{atoms_.string, 8,
                  std::make_shared<std::vector<unsigned char>>(latin1.begin(), latin1.end())};
  }
  if (!text && target == atoms_.image_png) return Answer{target, 8, offer_->bytes};
  return std::nullopt;
}

void ClipOwner::notify(const xcb_selection_request_event_t& ev, xcb_atom_t property) {
  xcb_selection_notify_event_t reply{};
  reply.response_type = XCB_SELECTION_NOTIFY;
  reply.time = ev.time;
  reply.requestor = ev.requestor;
  reply.selection = ev.selection;
  reply.target = ev.target;
  reply.property = property;
  // With propagate off and an empty mask, the event goes to the client that created the requestor
  // window.
  xcb_send_event(c_, 0, ev.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&reply));
}

void ClipOwner::on_request(const xcb_selection_request_event_t& ev, Clock::time_point now) {
  // A requestor that names no property gets the data in a property named after the target.
  const xcb_atom_t property = ev.property == XCB_ATOM_NONE ? ev.target : ev.property;
  // A request stamped before our ownership began is refused; CURRENT_TIME on either side counts as
  // current.
  const bool current = ev.time == XCB_CURRENT_TIME || since_ == XCB_CURRENT_TIME || ev.time >= since_;
  std::optional<Answer> answer;
  if (ev.selection == atoms_.clipboard && current) answer = answer_for(ev.target);
  if (!answer) return notify(ev, XCB_ATOM_NONE);

  const auto& data = *answer->data;
  // Length in units of the format: the byte count divided by 4 for format 32, the bytes themselves
  // for format 8.
  const auto units = static_cast<std::uint32_t>(data.size() / (answer->format / 8));
  if (data.size() <= chunk_bytes_) {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, ev.requestor, property, answer->type,
                        answer->format, units, data.data());
    return notify(ev, property);
  }
  // INCR: announce the size, then send a chunk each time the requestor deletes the property.
  watch(ev.requestor, true);
  // The announced size is clamped to what a 32-bit value can hold.
  const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(data.size(), UINT32_MAX));
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, ev.requestor, property, atoms_.incr, 32, 1, &size);
  notify(ev, property);
  // The transfer shares the answer's buffer, starts at offset 0 and may idle for one timeout.
  out_.push_back(Outgoing{ev.requestor, property, answer->type, answer->data, 0, false,
                          now + requestor_timeout_});
}

void ClipOwner::on_property_notify(const xcb_property_notify_event_t& ev, Clock::time_point now) {
  if (ev.state != XCB_PROPERTY_DELETE) return;
  auto it = std::find_if(out_.begin(), out_.end(), [&](const Outgoing& o) {
    return o.requestor == ev.window && o.property == ev.atom;
  });
  if (it == out_.end()) return;
  // The deleted property was the end chunk, so the transfer is complete; the requestor stays
  // watched while it has other transfers.
  if (it->end_sent) {
    const xcb_window_t requestor = it->requestor;
    out_.erase(it);
    if (std::none_of(out_.begin(), out_.end(),
                     [&](const Outgoing& o) { return o.requestor == requestor; })) {
      watch(requestor, false);
    }
    return;
  }
  const auto& data = *it->data;
  // n becomes 0 once the offset reaches the end, which writes the zero-length end marker. Example:
  // 300000 bytes in 262116-byte chunks go as 262116, 37884, then 0.
  const std::size_t n = std::min(chunk_bytes_, data.size() - it->offset);
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, it->requestor, it->property, it->type, 8,
                      static_cast<std::uint32_t>(n), data.data() + it->offset);
  it->offset += n;
  it->end_sent = n == 0;
  // Each chunk restarts the idle timeout.
  it->deadline = now + requestor_timeout_;
}

void ClipOwner::on_destroy(xcb_window_t window) {
  out_.erase(std::remove_if(out_.begin(), out_.end(),
                            [&](const Outgoing& o) { return o.requestor == window; }),
             out_.end());
}

void ClipOwner::on_error(const xcb_generic_error_t& error) {
  // A BadWindow for a requestor means its window is gone, so its transfers are dropped as on
  // destroy.
  if (error.error_code == XCB_WINDOW) on_destroy(error.resource_id);
}

void ClipOwner::drop_transfers_of(xcb_window_t window) {
  on_destroy(window);
  // Unlike on_destroy, this also stops watching the window, which may still exist.
  watch(window, false);
}

void ClipOwner::watch(xcb_window_t window, bool on) {
  const std::uint32_t mask =
      on ? XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY : XCB_EVENT_MASK_NO_EVENT;
  xcb_change_window_attributes(c_, window, XCB_CW_EVENT_MASK, &mask);
}

void ClipOwner::on_timer(Clock::time_point now) {
  // Windows are collected first because drop_transfers_of erases from out_, which must not happen
  // while iterating it.
  std::vector<xcb_window_t> expired;
  for (const auto& o : out_) {
    if (now >= o.deadline) expired.push_back(o.requestor);
  }
  for (const auto w : expired) drop_transfers_of(w);
}

std::optional<ClipOwner::Clock::time_point> ClipOwner::deadline() const {
  // None when no transfer is in flight.
  std::optional<Clock::time_point> soonest;
  for (const auto& o : out_) {
    if (!soonest || o.deadline < *soonest) soonest = o.deadline;
  }
  return soonest;
}

}  // namespace platform::x11
