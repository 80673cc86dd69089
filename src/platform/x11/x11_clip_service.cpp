/*
 * Runs a dedicated thread with its own X connection and hidden input-only window, and all
 * clipboard reads and ownership changes go through them. Callers on other threads post read or
 * write jobs under mutex_ and block on a promise. wake() pokes an eventfd so run() moves those
 * jobs into service-thread queues, starts one conversion at a time, and routes every X event
 * through handle() to the incoming conversion or to the clipboard and PRIMARY owners. A write
 * first needs a server timestamp, which a zero-length property append provides, before the
 * selection is set. XFixes notifications about other owners bump the change counter and fire the
 * change callback, and a lost connection fails every pending job.
 */
#include "platform/x11/x11_clip_service.hpp"
#include "util/thread_name.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdlib>

namespace platform::x11 {
namespace {

// Added to the service's own timeouts when a caller waits on a promise, so the service thread
// normally answers before the caller gives up.
constexpr std::chrono::milliseconds kCallerSlack{5000};  // beyond the service's own limits

}  // namespace

bool TargetList::offers(const std::string& name) const {
  return std::find(names.begin(), names.end(), name) != names.end();
}

util::Result<std::unique_ptr<ClipService>> ClipService::start(const X11Pasteboard::Options& options) {
  int screen_number = 0;
  xcb_connection_t* c =
      xcb_connect(options.display.empty() ? nullptr : options.display.c_str(), &screen_number);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return util::err("cannot open the X display");
  }
  const xcb_query_extension_reply_t* fixes = xcb_get_extension_data(c, &xcb_xfixes_id);
  if (fixes == nullptr || !fixes->present) {
    xcb_disconnect(c);
    return util::err("the X server lacks the XFIXES extension");
  }
  // XFIXES expects clients to announce their version before making other requests; the reply
  // carries nothing needed here and is freed unread.
  std::free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));

  // From here on every early return destroys the service, and its destructor disconnects c.
  std::unique_ptr<ClipService> service(new ClipService(c, options));
  service->xfixes_event_base_ = fixes->first_event;
  service->atoms_ = intern_clip_atoms(c);

  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screen_number && it.rem > 0; ++i) xcb_screen_next(&it);
  if (it.rem == 0) return util::err("the X display has no screen");
  service->window_ = xcb_generate_id(c);
  // XCB takes values in the bit order of the mask: override-redirect (1) comes first, then the
  // event mask.
  const std::uint32_t values[] = {1, XCB_EVENT_MASK_PROPERTY_CHANGE};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, service->window_, it.data->root, -10, -10, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                    XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
  // Only CLIPBOARD is watched: PRIMARY changes never bump the counter or fire the callback.
  xcb_xfixes_select_selection_input(c, service->window_, service->atoms_.clipboard,
                                    XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
  // A round trip makes the server process the requests above before the connection state is
  // checked.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  if (xcb_connection_has_error(c) || service->atoms_.clipboard == XCB_ATOM_NONE) {
    return util::err("the X connection failed while setting up the clipboard");
  }
  // Seeds unowned_; later XFixes notifications keep it current.
  if (auto* owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, service->atoms_.clipboard), nullptr)) {
    service->unowned_ = owner->owner == XCB_NONE;
    std::free(owner);
  }

  // Non-blocking, so wake() never stalls a caller.
  service->wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (service->wake_fd_ < 0) return util::err("cannot create the clipboard service's event fd");
  service->incoming_ = std::make_unique<IncomingConversion>(
      c, service->atoms_, service->window_,
      IncomingLimits{options.answer_timeout, options.transfer_timeout, options.max_transfer_bytes});
  service->owner_ = std::make_unique<ClipOwner>(c, service->atoms_, service->atoms_.clipboard, options.requestor_timeout);
  service->primary_owner_ = std::make_unique<ClipOwner>(c, service->atoms_, XCB_ATOM_PRIMARY, options.requestor_timeout);
  // The thread holds a raw pointer, which stays valid because the destructor joins the thread
  // before any member is destroyed.
  service->thread_ = std::thread([s = service.get()] {
    util::name_this_thread("qv-x11-clip");
    s->run();
  });
  return service;
}

ClipService::ClipService(xcb_connection_t* c, const X11Pasteboard::Options& options)
    : c_(c), options_(options) {}

ClipService::~ClipService() {
  stop_ = true;
  wake();
  if (thread_.joinable()) thread_.join();
  // This runs after join, so the service-thread queues are touched by one thread only, and any
  // caller still blocked is released.
  fail_all("the clipboard service stopped");
  for (auto* ev : backlog_) std::free(ev);
  if (wake_fd_ >= 0) close(wake_fd_);
  xcb_disconnect(c_);
}

void ClipService::wake() {
  if (wake_fd_ < 0) return;
  const std::uint64_t one = 1;
  // If the eventfd counter is already at its maximum the write fails, but the fd is readable then
  // anyway, so the thread still wakes.
  [[maybe_unused]] const auto n = write(wake_fd_, &one, sizeof one);
}

Conversion ClipService::convert(const std::string& target) {
  ReadJob job{target, {}};
  auto answer = job.done.get_future();
  {
    std::lock_guard lock(mutex_);
    if (dead_) return Conversion{};
    posted_reads_.push_back(std::move(job));
  }
  wake();
  // Example: a 1 s answer timeout and a 10 s transfer timeout give a caller limit of 16 s. On
  // timeout the job stays queued and its later answer is dropped.
  const auto limit = options_.answer_timeout + options_.transfer_timeout + kCallerSlack;
  if (answer.wait_for(limit) != std::future_status::ready) {
    Conversion late;
    late.status = Conversion::Status::TimedOut;
    return late;
  }
  return answer.get();
}

TargetList ClipService::targets() {
  // The count is read before converting. If the owner changes during the conversion, the cached
  // list keeps the older count and the next call converts again.
  const std::uint64_t count = change_count();
  // Without an owner nothing is offered: no conversion to ask for, nothing to wait for.
  if (unowned_.load()) return TargetList{count, Conversion::Status::Ok, {}};
  {
    std::lock_guard lock(targets_mutex_);
    // count_ never takes the value 0, so the default targets_ (count 0) never matches and the
    // first call always converts.
    if (targets_.count == count) return targets_;
  }
  Conversion c = convert("TARGETS");
  TargetList fresh{count, c.status, std::move(c.target_names)};
  std::lock_guard lock(targets_mutex_);
  targets_ = fresh;
  return fresh;
}

util::Result<void> ClipService::take(Offer offer) { return post_write(WriteJob{std::move(offer), {}, false}); }

util::Result<void> ClipService::take_primary(Offer offer) { return post_write(WriteJob{std::move(offer), {}, true}); }

util::Result<void> ClipService::post_write(WriteJob job) {
  auto answer = job.done.get_future();
  {
    std::lock_guard lock(mutex_);
    if (dead_) return util::err("the X connection was lost");
    posted_writes_.push_back(std::move(job));
  }
  wake();
  // A write has no transfer to wait for, only the timestamp round trip and the ownership check.
  if (answer.wait_for(kCallerSlack) != std::future_status::ready) {
    return util::err("timed out taking the clipboard");
  }
  return answer.get();
}

std::optional<Offer> ClipService::owned() const {
  std::lock_guard lock(mutex_);
  return owned_;
}

void ClipService::set_owned(std::optional<Offer> offer) {
  std::lock_guard lock(mutex_);
  owned_ = std::move(offer);
}

void ClipService::set_change_callback(std::function<void()> callback) {
  std::lock_guard lock(callback_mutex_);
  on_change_ = std::move(callback);
}

void ClipService::bump() {
  // Skips 0 on wrap-around so that 0 stays reserved for "never fetched" in TargetList.
  std::uint64_t next = count_.load() + 1;
  if (next == 0) next = 1;
  count_.store(next);
}

void ClipService::take_jobs() {
  std::deque<ReadJob> reads;
  std::deque<WriteJob> writes;
  {
    std::lock_guard lock(mutex_);
    // The queues are swapped out under the lock, and the X requests below are made without holding
    // it.
    reads.swap(posted_reads_);
    writes.swap(posted_writes_);
  }
  for (auto& r : reads) reads_.push_back(std::move(r));
  for (auto& w : writes) {
    // A zero-length append makes the server send a PropertyNotify carrying its time.
    xcb_change_property(c_, XCB_PROP_MODE_APPEND, window_, atoms_.timestamp_probe, atoms_.integer,
                        32, 0, nullptr);
    // Each write issues one probe, and on_timestamp pairs each probe's notify with the oldest
    // waiting write.
    awaiting_time_.push_back(std::move(w));
  }
}

void ClipService::start_next_read(Clock::time_point now) {
  while (!reading_ && !reads_.empty()) {
    ReadJob job = std::move(reads_.front());
    reads_.pop_front();
    auto cached = atom_cache_.find(job.target);
    // Interning costs a round trip, so names are cached. A name that cannot be interned is
    // answered at once with a default Conversion, and the loop moves on to the next job.
    xcb_atom_t target = cached != atom_cache_.end() ? cached->second : intern_atom(c_, job.target);
    if (target == XCB_ATOM_NONE) {
      job.done.set_value(Conversion{});
      continue;
    }
    atom_cache_[job.target] = target;
    // Cycles through the four transfer properties: the fifth conversion reuses transfer[0].
    // Because 2^32 is a multiple of 4, the cycle stays even when the unsigned counter wraps.
    const xcb_atom_t property = atoms_.transfer[next_transfer_property_++ % 4];
    incoming_->start(target, property, now);
    reading_ = std::move(job);
  }
}

void ClipService::on_timestamp(xcb_timestamp_t time) {
  if (awaiting_time_.empty()) return;
  WriteJob job = std::move(awaiting_time_.front());
  awaiting_time_.pop_front();
  ClipOwner& owner = job.primary ? *primary_owner_ : *owner_;
  // Uses the server time from the probe rather than CurrentTime, and then reads the owner back,
  // because SetSelectionOwner reports no failure.
  xcb_set_selection_owner(c_, window_, owner.selection(), time);
  auto* reply = xcb_get_selection_owner_reply(
      c_, xcb_get_selection_owner(c_, owner.selection()), nullptr);
  const bool ours = reply != nullptr && reply->owner == window_;
  std::free(reply);
  if (!ours) {
    job.done.set_value(util::err("another client holds the selection"));
    return;
  }
  // PRIMARY ownership touches neither owned_ nor the change counter.
  if (job.primary) {
    owner.own(job.offer, time);
    job.done.set_value(util::Result<void>{});
    return;
  }
  // Owner changes that happened before ours count first; everything else waits its turn.
  while (auto* ev = xcb_poll_for_queued_event(c_)) {
    if ((ev->response_type & 0x7f) == xfixes_event_base_ + XCB_XFIXES_SELECTION_NOTIFY) {
      handle(ev, Clock::now());
      std::free(ev);
    } else {
      backlog_.push_back(ev);
    }
  }
  owner_->own(job.offer, time);
  set_owned(job.offer);
  bump();
  job.done.set_value(util::Result<void>{});
}

void ClipService::handle(xcb_generic_event_t* ev, Clock::time_point now) {
  // The high bit marks events sent with SendEvent and is masked off, and type 0 is an X error.
  const std::uint8_t type = ev->response_type & 0x7f;
  switch (type) {
    case 0:
      // Errors are not tied to a selection, so both owners see each one.
      owner_->on_error(*reinterpret_cast<xcb_generic_error_t*>(ev));
      primary_owner_->on_error(*reinterpret_cast<xcb_generic_error_t*>(ev));
      return;
    case XCB_SELECTION_NOTIFY:
      incoming_->on_selection_notify(*reinterpret_cast<xcb_selection_notify_event_t*>(ev), now);
      return;
    case XCB_SELECTION_REQUEST: {
      const auto& request = *reinterpret_cast<xcb_selection_request_event_t*>(ev);
      (request.selection == XCB_ATOM_PRIMARY ? primary_owner_ : owner_)->on_request(request, now);
      return;
    }
    case XCB_SELECTION_CLEAR: {
      const auto& clear = *reinterpret_cast<xcb_selection_clear_event_t*>(ev);
      // A clear is acted on only when the owner accepts its time through lost_at, and only for the
      // selection it names.
      if (clear.selection == atoms_.clipboard && owner_->lost_at(clear.time)) {
        owner_->lose();
        set_owned(std::nullopt);
      } else if (clear.selection == XCB_ATOM_PRIMARY && primary_owner_->lost_at(clear.time)) {
        primary_owner_->lose();
      }
      return;
    }
    case XCB_PROPERTY_NOTIFY: {
      const auto& pn = *reinterpret_cast<xcb_property_notify_event_t*>(ev);
      // Notifies for other windows belong to requestors, so both owners may be waiting on them.
      if (pn.window != window_) {
        owner_->on_property_notify(pn, now);
        primary_owner_->on_property_notify(pn, now);
      } else if (pn.atom == atoms_.timestamp_probe) {
        // The zero-length append yields NEW_VALUE; a delete of the probe property would be ignored
        // here.
        if (pn.state == XCB_PROPERTY_NEW_VALUE) on_timestamp(pn.time);
      } else {
        incoming_->on_property_notify(pn, now);
      }
      return;
    }
    case XCB_DESTROY_NOTIFY:
      owner_->on_destroy(reinterpret_cast<xcb_destroy_notify_event_t*>(ev)->window);
      primary_owner_->on_destroy(reinterpret_cast<xcb_destroy_notify_event_t*>(ev)->window);
      return;
    default:
      break;
  }
  if (type == xfixes_event_base_ + XCB_XFIXES_SELECTION_NOTIFY) {
    const auto& sn = *reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(ev);
    // The owner's window or connection going away leaves the selection without an owner.
    if (sn.selection == atoms_.clipboard) {
      // Window-destroy and client-close subtypes, or a SetOwner to None, all mean nobody owns
      // CLIPBOARD.
      unowned_ = sn.subtype != XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER || sn.owner == XCB_NONE;
    }
    // Our own takes are skipped because on_timestamp bumps once for them itself.
    if (sn.selection == atoms_.clipboard && sn.owner != window_) {
      bump();
      // The callback is copied and then called outside the lock, so it may call
      // set_change_callback without deadlocking on the non-recursive mutex.
      std::function<void()> callback;
      {
        std::lock_guard lock(callback_mutex_);
        callback = on_change_;
      }
      if (callback) callback();
    }
  }
}

// Sets dead_ first so that convert and post_write refuse new jobs. Posted jobs are then merged
// into the service-thread queues, and every promise there is answered exactly once. A second call
// finds the queues empty.
void ClipService::fail_all(const std::string& why) {
  {
    std::lock_guard lock(mutex_);
    dead_ = true;
    for (auto& r : posted_reads_) reads_.push_back(std::move(r));
    for (auto& w : posted_writes_) awaiting_time_.push_back(std::move(w));
    posted_reads_.clear();
    posted_writes_.clear();
    owned_.reset();
  }
  if (reading_) reading_->done.set_value(Conversion{});
  reading_.reset();
  for (auto& r : reads_) r.done.set_value(Conversion{});
  reads_.clear();
  for (auto& w : awaiting_time_) w.done.set_value(util::err(why));
  awaiting_time_.clear();
}

void ClipService::finish_read() {
  if (!reading_ || !incoming_->done()) return;
  Conversion c = incoming_->take();
  // A TARGETS reply is a list of atoms, which is turned into names here so callers can compare
  // strings.
  if (c.ok() && reading_->target == "TARGETS") {
    PropertyValue value;
    value.format = c.format;
    value.bytes = c.bytes;
    c.target_names = names_of(atoms_of(value));
  }
  reading_->done.set_value(std::move(c));
  reading_.reset();
  start_next_read(Clock::now());
}

std::vector<std::string> ClipService::names_of(const std::vector<xcb_atom_t>& atoms) {
  std::vector<std::string> names;
  names.reserve(atoms.size());
  for (const xcb_atom_t atom : atoms) {
    auto it = name_cache_.find(atom);
    // Each name not yet cached costs one round trip, and after that the answer comes from
    // name_cache_.
    if (it == name_cache_.end()) it = name_cache_.emplace(atom, atom_name(c_, atom)).first;
    names.push_back(it->second);
  }
  return names;
}

void ClipService::run() {
  const int xfd = xcb_get_file_descriptor(c_);
  while (!stop_) {
    take_jobs();
    start_next_read(Clock::now());
    for (;;) {
      xcb_generic_event_t* ev = nullptr;
      // Events set aside by on_timestamp come before anything read from the socket.
      if (!backlog_.empty()) {
        ev = backlog_.front();
        backlog_.pop_front();
      } else if ((ev = xcb_poll_for_event(c_)) == nullptr) {
        break;
      }
      handle(ev, Clock::now());
      std::free(ev);
      finish_read();
    }
    const auto now = Clock::now();
    incoming_->on_timer(now);
    owner_->on_timer(now);
    primary_owner_->on_timer(now);
    finish_read();
    if (xcb_connection_has_error(c_)) {
      fail_all("the X connection was lost");
      return;
    }
    xcb_flush(c_);
    // Reading replies can pull events into XCB's queue without leaving the socket readable, so
    // poll alone would not wake for them.
    if (auto* queued = xcb_poll_for_queued_event(c_)) {
      backlog_.push_back(queued);
      continue;
    }

    // Nothing due: sleep until the X server or a caller (a read, a write, stopping) wakes us;
    // a lost connection wakes poll too.
    int timeout = -1;
    for (const auto& d : {incoming_->deadline(), owner_->deadline(), primary_owner_->deadline()}) {
      if (!d) continue;
      // Rounded up and clamped at 0 ms. Example: a deadline 2.3 ms away gives 3 ms, an overdue one
      // gives 0 ms, and with no deadline at all the timeout stays -1 and poll waits indefinitely.
      const auto ms = std::max<std::int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(*d - now).count());
      const int due = static_cast<int>(std::min<std::int64_t>(ms, 1 << 30));
      timeout = timeout < 0 ? due : std::min(timeout, due);
    }
    pollfd fds[] = {{xfd, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    poll(fds, 2, timeout);
    // Reading resets the eventfd counter to 0, so several wakes collapse into a single loop pass.
    if (fds[1].revents & POLLIN) {
      std::uint64_t n = 0;
      [[maybe_unused]] const auto r = read(wake_fd_, &n, sizeof n);
    }
  }
}

}  // namespace platform::x11
