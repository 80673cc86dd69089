#pragma once
// One conversion of the CLIPBOARD selection into a property of our window, including the
// receiving side of INCR transfers. Driven by the service thread's events and timer.
#include <xcb/xcb.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/x11/x11_clip_xcb.hpp"

namespace platform::x11 {

struct Conversion {
  enum class Status { Ok, Refused, TimedOut, TooLarge, Failed };
  Status status = Status::Failed;
  xcb_atom_t target = XCB_ATOM_NONE;  // what was asked for
  xcb_atom_t type = XCB_ATOM_NONE;    // what the owner sent (the chunks' type after INCR)
  std::uint8_t format = 0;
  std::vector<unsigned char> bytes;
  std::vector<std::string> target_names;  // for a TARGETS conversion
  bool ok() const { return status == Status::Ok; }
};

// Error text for a conversion that did not succeed.
std::string describe(Conversion::Status status);

struct IncomingLimits {
  std::chrono::milliseconds answer_timeout;
  std::chrono::milliseconds transfer_timeout;
  std::size_t max_bytes;
};

class IncomingConversion {
 public:
  using Clock = std::chrono::steady_clock;

  IncomingConversion(xcb_connection_t* c, const ClipAtoms& atoms, xcb_window_t window,
                     IncomingLimits limits);

  // Asks the owner to convert to target into property. Only when idle.
  void start(xcb_atom_t target, xcb_atom_t property, Clock::time_point now);
  bool active() const { return stage_ != Stage::Idle && stage_ != Stage::Done; }
  bool done() const { return stage_ == Stage::Done; }
  // The finished result; the conversion is idle again afterwards.
  Conversion take();

  void on_selection_notify(const xcb_selection_notify_event_t& ev, Clock::time_point now);
  void on_property_notify(const xcb_property_notify_event_t& ev, Clock::time_point now);
  void on_timer(Clock::time_point now);
  std::optional<Clock::time_point> deadline() const;

 private:
  enum class Stage { Idle, AwaitNotify, Incr, Done };
  void finish(Conversion::Status status);

  xcb_connection_t* c_;
  const ClipAtoms& atoms_;
  xcb_window_t window_;
  IncomingLimits limits_;
  Stage stage_ = Stage::Idle;
  xcb_atom_t target_ = XCB_ATOM_NONE;
  xcb_atom_t property_ = XCB_ATOM_NONE;
  Clock::time_point chunk_deadline_{};
  Clock::time_point transfer_deadline_{};
  Conversion result_;
};

}  // namespace platform::x11
