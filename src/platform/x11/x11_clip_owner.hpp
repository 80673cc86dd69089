#pragma once
// The owning side of one selection (CLIPBOARD, or PRIMARY): what we offer, answers to
// SelectionRequest, and outgoing INCR transfers for data larger than one request.
#include <xcb/xcb.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "platform/clip_read.hpp"
#include "platform/x11/x11_clip_xcb.hpp"

namespace platform::x11 {

// What we offer while we own the selection.
using Offer = platform::OwnClip;

class ClipOwner {
 public:
  using Clock = std::chrono::steady_clock;

  ClipOwner(xcb_connection_t* c, const ClipAtoms& atoms, xcb_atom_t selection,
            std::chrono::milliseconds requestor_timeout);
  xcb_atom_t selection() const { return selection_; }

  void own(Offer offer, xcb_timestamp_t since);
  void lose() { offer_.reset(); }
  // Whether a SelectionClear stamped time ends our present ownership (not an earlier one).
  bool lost_at(xcb_timestamp_t time) const {
    return offer_ && (time == XCB_CURRENT_TIME || since_ == XCB_CURRENT_TIME || time >= since_);
  }

  void on_request(const xcb_selection_request_event_t& ev, Clock::time_point now);
  // Requestors deleting a property (the next INCR chunk), vanishing windows and errors.
  void on_property_notify(const xcb_property_notify_event_t& ev, Clock::time_point now);
  void on_destroy(xcb_window_t window);
  void on_error(const xcb_generic_error_t& error);
  void on_timer(Clock::time_point now);
  std::optional<Clock::time_point> deadline() const;

 private:
  struct Outgoing {
    xcb_window_t requestor;
    xcb_atom_t property;
    xcb_atom_t type;
    std::shared_ptr<const std::vector<unsigned char>> data;
    std::size_t offset = 0;
    bool end_sent = false;
    Clock::time_point deadline;
  };

  // The property type and bytes for target, or none when we do not offer it.
  struct Answer {
    xcb_atom_t type;
    std::uint8_t format;
    std::shared_ptr<const std::vector<unsigned char>> data;
  };
  std::optional<Answer> answer_for(xcb_atom_t target) const;
  void notify(const xcb_selection_request_event_t& ev, xcb_atom_t property);
  void drop_transfers_of(xcb_window_t window);
  void watch(xcb_window_t window, bool on);

  xcb_connection_t* c_;
  const ClipAtoms& atoms_;
  const xcb_atom_t selection_;
  std::chrono::milliseconds requestor_timeout_;
  std::size_t chunk_bytes_;
  std::optional<Offer> offer_;
  xcb_timestamp_t since_ = XCB_CURRENT_TIME;
  std::vector<Outgoing> out_;
};

}  // namespace platform::x11
