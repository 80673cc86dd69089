#pragma once
// The clipboard service thread: its own X connection and hidden window, the change counter,
// and the queues through which callers on other threads ask for conversions and ownership.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/x11/x11_clip_incoming.hpp"
#include "platform/x11/x11_clip_owner.hpp"
#include "platform/x11/x11_pasteboard.hpp"
#include "util/result.hpp"

namespace platform::x11 {

// What the present owner offers, asked once per value of the change counter.
struct TargetList {
  std::uint64_t count = 0;
  Conversion::Status status = Conversion::Status::Failed;
  std::vector<std::string> names;
  bool offers(const std::string& name) const;
};

class ClipService {
 public:
  static util::Result<std::unique_ptr<ClipService>> start(const X11Pasteboard::Options& options);
  ~ClipService();
  ClipService(const ClipService&) = delete;
  ClipService& operator=(const ClipService&) = delete;

  std::uint64_t change_count() const { return count_.load(); }
  // Runs on the service thread after another client took the selection (XFixes notify).
  void set_change_callback(std::function<void()> callback);
  bool alive() const { return !dead_.load(); }
  // Converts the selection to the named target, one conversion at a time; blocks until the
  // owner answered, refused or ran out of time.
  Conversion convert(const std::string& target);
  TargetList targets();
  // Takes the selection with offer; the change counter has moved when this returns.
  util::Result<void> take(Offer offer);
  // Takes the PRIMARY selection (what a middle click or xterm's Shift+Insert pastes) with
  // offer; the clipboard and its change counter stay as they are.
  util::Result<void> take_primary(Offer offer);
  // What we offer while we own the selection, else none.
  std::optional<Offer> owned() const;

 private:
  using Clock = std::chrono::steady_clock;
  struct ReadJob {
    std::string target;
    std::promise<Conversion> done;
  };
  struct WriteJob {
    Offer offer;
    std::promise<util::Result<void>> done;
    bool primary = false;
  };
  util::Result<void> post_write(WriteJob job);

  ClipService(xcb_connection_t* c, const X11Pasteboard::Options& options);
  void run();
  void wake();
  void take_jobs();
  void start_next_read(Clock::time_point now);
  void handle(xcb_generic_event_t* ev, Clock::time_point now);
  void on_timestamp(xcb_timestamp_t time);
  void bump();
  void fail_all(const std::string& why);
  void set_owned(std::optional<Offer> offer);
  void finish_read();
  std::vector<std::string> names_of(const std::vector<xcb_atom_t>& atoms);

  xcb_connection_t* c_;
  X11Pasteboard::Options options_;
  ClipAtoms atoms_{};
  xcb_window_t window_ = 0;
  std::uint8_t xfixes_event_base_ = 0;
  int wake_fd_ = -1;
  std::atomic<std::uint64_t> count_{1};
  std::atomic<bool> stop_{false};
  std::atomic<bool> dead_{false};
  // No client owns CLIPBOARD: there is nothing to ask for until a new owner comes (a change).
  std::atomic<bool> unowned_{false};

  // Service-thread state.
  std::unique_ptr<IncomingConversion> incoming_;
  std::unique_ptr<ClipOwner> owner_;
  std::unique_ptr<ClipOwner> primary_owner_;
  std::deque<ReadJob> reads_;          // waiting for the one conversion in flight
  std::optional<ReadJob> reading_;
  std::deque<WriteJob> awaiting_time_;  // ownership waits for a server timestamp
  std::deque<xcb_generic_event_t*> backlog_;
  std::map<std::string, xcb_atom_t> atom_cache_;
  std::map<xcb_atom_t, std::string> name_cache_;
  unsigned next_transfer_property_ = 0;

  // Shared with callers.
  mutable std::mutex mutex_;
  std::deque<ReadJob> posted_reads_;
  std::deque<WriteJob> posted_writes_;
  std::optional<Offer> owned_;
  std::mutex targets_mutex_;
  TargetList targets_;
  std::mutex callback_mutex_;
  std::function<void()> on_change_;

  std::thread thread_;
};

}  // namespace platform::x11
