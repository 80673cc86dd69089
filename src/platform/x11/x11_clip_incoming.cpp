/*
 * Receives one CLIPBOARD conversion as a state machine that the caller drives: start sends
 * ConvertSelection and moves from Idle to AwaitNotify, on_selection_notify reads the answer or
 * switches to Incr, on_property_notify appends each INCR chunk, and on_timer ends it as TimedOut
 * once chunk_deadline_ passes. finish stores the status and moves to Done; take hands out the
 * Conversion and returns to Idle. deadline tells the caller when on_timer is next due.
 */
#include "platform/x11/x11_clip_incoming.hpp"

#include <algorithm>
#include <cstring>

namespace platform::x11 {

// Failed shares the fallback text with any value outside the enum.
std::string describe(Conversion::Status status) {
  switch (status) {
    case Conversion::Status::Ok: return "ok";
    case Conversion::Status::Refused: return "the clipboard owner refused the conversion";
    case Conversion::Status::TimedOut: return "the clipboard owner did not answer in time";
    case Conversion::Status::TooLarge: return "the clipboard data is too large";
    case Conversion::Status::Failed: break;
  }
  return "the X connection failed";
}

IncomingConversion::IncomingConversion(xcb_connection_t* c, const ClipAtoms& atoms,
                                       xcb_window_t window, IncomingLimits limits)
    : c_(c), atoms_(atoms), window_(window), limits_(limits) {}

void IncomingConversion::start(xcb_atom_t target, xcb_atom_t property, Clock::time_point now) {
  target_ = target;
  property_ = property;
  result_ = Conversion{};
  result_.target = target;
  // Clearing the property first keeps a stale value left there from being read as this answer.
  xcb_delete_property(c_, window_, property_);
  xcb_convert_selection(c_, window_, atoms_.clipboard, target_, property_, XCB_CURRENT_TIME);
  stage_ = Stage::AwaitNotify;
  // chunk_deadline_ limits each wait for the owner; transfer_deadline_ caps the whole transfer.
  chunk_deadline_ = now + limits_.answer_timeout;
  transfer_deadline_ = now + limits_.transfer_timeout;
}

Conversion IncomingConversion::take() {
  stage_ = Stage::Idle;
  return std::move(result_);
}

void IncomingConversion::finish(Conversion::Status status) {
  result_.status = status;
  if (status != Conversion::Status::Ok) result_.bytes.clear();
  stage_ = Stage::Done;
}

void IncomingConversion::on_selection_notify(const xcb_selection_notify_event_t& ev,
                                             Clock::time_point now) {
  if (stage_ != Stage::AwaitNotify || ev.requestor != window_ ||
      ev.selection != atoms_.clipboard || ev.target != target_) {
    return;
  }
  // A None property is the owner refusing this target.
  if (ev.property == XCB_ATOM_NONE) return finish(Conversion::Status::Refused);
  if (ev.property != property_) return;  // a late answer to an earlier, abandoned request
  PropertyValue value = read_property(c_, window_, property_, limits_.max_bytes, true);
  if (!value.ok) return finish(Conversion::Status::Failed);
  if (value.too_large) return finish(Conversion::Status::TooLarge);
  if (value.type == atoms_.incr) {
    std::uint32_t announced = 0;
    // The INCR property carries the announced size as one 32-bit value; shorter data leaves it 0,
    // which reserves nothing but still proceeds.
    if (value.bytes.size() >= sizeof announced) {
      std::memcpy(&announced, value.bytes.data(), sizeof announced);
    }
    // An announcement over max_bytes fails at once, so reserve never exceeds the limit.
    if (announced > limits_.max_bytes) return finish(Conversion::Status::TooLarge);
    result_.bytes.clear();
    result_.bytes.reserve(announced);
    stage_ = Stage::Incr;
    chunk_deadline_ = std::min(now + limits_.answer_timeout, transfer_deadline_);
    return;  // reading with delete above tells the owner to send the first chunk
  }
  result_.type = value.type;
  result_.format = value.format;
  result_.bytes = std::move(value.bytes);
  // An answer whose type is None counts as a refusal even though a property arrived.
  finish(value.type == XCB_ATOM_NONE ? Conversion::Status::Refused : Conversion::Status::Ok);
}

void IncomingConversion::on_property_notify(const xcb_property_notify_event_t& ev,
                                            Clock::time_point now) {
  if (stage_ != Stage::Incr || ev.window != window_ || ev.atom != property_ ||
      ev.state != XCB_PROPERTY_NEW_VALUE) {
    return;
  }
  // reserve kept the announced size within max_bytes, and each append is capped by room, so the
  // buffer never exceeds max_bytes and this subtraction cannot wrap.
  const std::size_t room = limits_.max_bytes - result_.bytes.size();
  // Each chunk lands straight in the transfer's buffer, reserved for the announced size.
  PropertyValue chunk;
  chunk.bytes = std::move(result_.bytes);
  const std::size_t before = chunk.bytes.size();
  append_property(c_, window_, property_, room, true, chunk);
  // The bytes move back before the checks so that finish can clear them on failure.
  result_.bytes = std::move(chunk.bytes);
  if (!chunk.ok) return finish(Conversion::Status::Failed);
  if (chunk.too_large) return finish(Conversion::Status::TooLarge);
  // A chunk that adds no bytes is the owner's zero-length end marker. Example: chunks of 262116
  // and 100 bytes, then an empty one, finish Ok with 262216 bytes.
  if (result_.bytes.size() == before) {
    finish(Conversion::Status::Ok);
    return;
  }
  result_.type = chunk.type;
  result_.format = chunk.format;
  chunk_deadline_ = std::min(now + limits_.answer_timeout, transfer_deadline_);
}

void IncomingConversion::on_timer(Clock::time_point now) {
  // Only an active conversion can time out; a call while idle or done does nothing.
  if (active() && now >= chunk_deadline_) finish(Conversion::Status::TimedOut);
}

std::optional<IncomingConversion::Clock::time_point> IncomingConversion::deadline() const {
  if (!active()) return std::nullopt;
  return chunk_deadline_;
}

}  // namespace platform::x11
