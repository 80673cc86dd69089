/*
 * Runs a Wayland data-control device on a connection thread of its own. `open` binds the seat and
 * the first data-control manager that the compositor has. It does a roundtrip so the initial
 * selection is published with `started_` still false: no counter move, no callback. Then it starts
 * the thread with hooks for transfer expiry, the next deadline and connection loss. On that
 * thread, `on_data_offer` and `on_offer_mime` collect each offer's types. `on_selection` publishes
 * them and moves the counter, unless the event is the echo of our own `set_selection`. Callers'
 * `receive` and `take` post jobs to the thread and wait on promises. `receive` then reads the pipe
 * on the caller's thread. The published `Selection` is guarded by `mutex_`, and the counter is
 * atomic.
 */
#include "platform/wayland/wl_clip_service.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <future>

#include "platform/clip_text.hpp"
#include "platform/wayland/wl_data_control.hpp"

namespace platform::wayland {
namespace {

namespace dc = data_control;
using Clock = Connection::Clock;

// How long a caller waits for its posted job to answer; the read itself is limited separately
// inside `read_pipe`.
constexpr std::chrono::milliseconds kCallerSlack{5000};  // beyond the service's own limits
// Offers with more types keep the first 256; types that are empty or longer than `kMaxMimeBytes`
// are skipped.
constexpr std::size_t kMaxMimeTypes = 256;               // per offer; more are ignored
constexpr std::size_t kMaxMimeBytes = 256;

// What we offer for each kind, the preferred type first.
constexpr const char* kTextTypes[] = {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain", "TEXT", "STRING"};

// Closes the descriptor when destroyed; a negative value means nothing to close.
struct Fd {
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int fd;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

// Reads the pipe until its end, within the limits.
Received read_pipe(int fd, const ClipOptions& options) {
  Received r;
  // Overall limit for the whole read, while each poll waits at most `answer_timeout`. With a
  // transfer timeout of 10 s and an answer timeout of 2 s, an owner silent for 2 s gives
  // `TimedOut` even with time left.
  const auto end = Clock::now() + options.transfer_timeout;
  unsigned char chunk[1 << 16];
  for (;;) {
    const auto now = Clock::now();
    if (now >= end) {
      r.status = Received::Status::TimedOut;
      return r;
    }
    // Rounded up so 0.4 ms left becomes a 1 ms poll rather than a 0 ms poll that would report a
    // timeout at once.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - now);
    const auto wait = std::min(left, options.answer_timeout);
    pollfd p{fd, POLLIN, 0};
    const int n = poll(&p, 1, static_cast<int>(wait.count()));
    if (n < 0 && errno == EINTR) continue;
    // Other poll or read errors return the default `Failed` status.
    if (n < 0) return r;
    if (n == 0) {
      r.status = Received::Status::TimedOut;
      return r;
    }
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got < 0) return r;
    // End of file once every write end is closed; `Ok` with no bytes is possible.
    if (got == 0) {
      r.status = Received::Status::Ok;
      return r;
    }
    // Checked before appending, so the buffer never passes the limit; partial bytes are dropped.
    if (r.bytes.size() + static_cast<std::size_t>(got) > options.max_transfer_bytes) {
      r.bytes.clear();
      r.status = Received::Status::TooLarge;
      return r;
    }
    r.bytes.insert(r.bytes.end(), chunk, chunk + got);
  }
}

// The bytes we serve for mime, or none when we do not offer it.
std::shared_ptr<const std::vector<unsigned char>> bytes_for(const OwnOffer& offer, std::string_view mime) {
  // A PNG offer answers only `image/png`.
  if (offer.kind == OwnOffer::Kind::Png) return mime == "image/png" ? offer.bytes : nullptr;
  // `STRING` gets a Latin-1 copy made for each request; the other text types share the stored
  // UTF-8 bytes.
  if (mime == "STRING") {
    const std::string latin1 = utf8_to_latin1(
        std::string_view(reinterpret_cast<const char*>(offer.bytes->data()), offer.bytes->size()));
    return std::make_shared<const std::vector<unsigned char>>(latin1.begin(), latin1.end());
  }
  for (const char* t : kTextTypes) {
    if (mime == t) return offer.bytes;
  }
  return nullptr;
}

}  // namespace

bool Selection::offers(const std::string& mime) const {
  return std::find(mime_types.begin(), mime_types.end(), mime) != mime_types.end();
}

std::string describe(Received::Status status) {
  switch (status) {
    case Received::Status::Ok:
      return "ok";
    case Received::Status::NotOffered:
      return "the clipboard does not offer that type";
    case Received::Status::TimedOut:
      return "the clipboard owner did not answer in time";
    case Received::Status::TooLarge:
      return "the clipboard content is too large";
    case Received::Status::Failed:
      // `Failed` falls through to the message after the switch, which also answers values outside
      // the enumeration.
      break;
  }
  return "reading the clipboard failed";
}

util::Result<std::unique_ptr<ClipService>> ClipService::open(const ClipOptions& options) {
  auto connection = Connection::open(options.display);
  if (!connection) return util::err(connection.error());
  const auto seat = (*connection)->find("wl_seat");
  if (!seat) return util::err("the Wayland compositor has no seat");
  std::unique_ptr<ClipService> service(new ClipService(std::move(*connection), options));
  wl_proxy* seat_proxy = service->connection_->bind(*seat, &wl_seat_interface, 1);
  // Protocols are tried in list order; the first whose manager global exists is used.
  for (int i = 0; i < kDataControlProtocolCount; ++i) {
    const DataControlProtocol& protocol = data_control_protocols()[i];
    if (service->attach(protocol, seat_proxy)) break;
  }
  // `attach` never ran successfully, so `seat_` is unset and the seat proxy is destroyed here.
  if (service->protocol_ == nullptr) {
    wl_proxy_destroy(seat_proxy);
    return util::err("the Wayland compositor offers no data-control protocol");
  }
  // The selection present at start is known before anyone asks (and moves no counter).
  if (!service->connection_->roundtrip()) return util::err("the Wayland display closed the connection");
  // Set only after the roundtrip, so the selection events it delivered published without a bump or
  // callback.
  service->started_ = true;
  Connection::Hooks hooks;
  ClipService* s = service.get();
  hooks.on_wake = [s](Clock::time_point now) { s->expire(now); };
  hooks.deadline = [s] { return s->next_deadline(); };
  // After connection loss the selection no longer claims to be ours.
  hooks.on_lost = [s] {
    std::lock_guard lock(s->mutex_);
    s->selection_.own.reset();
  };
  service->connection_->start("qv-wl-clip", std::move(hooks));
  return service;
}

ClipService::ClipService(std::unique_ptr<Connection> connection, const ClipOptions& options)
    : connection_(std::move(connection)), options_(options) {}

bool ClipService::attach(const DataControlProtocol& protocol, wl_proxy* seat) {
  const auto global = connection_->find(protocol.manager_name);
  if (!global) return false;
  static const dc::DeviceListener listener = {&ClipService::on_data_offer, &ClipService::on_selection,
                                              &ClipService::on_finished, &ClipService::on_primary_selection};
  protocol_ = &protocol;
  seat_ = seat;
  manager_ = connection_->bind(*global, protocol.manager, protocol.max_version);
  device_ = dc::get_device(protocol, manager_, seat);
  dc::listen_device(device_, &listener, this);
  return true;
}

ClipService::~ClipService() {
  connection_->stop();
  destroy_proxies();
}

void ClipService::destroy_proxies() {
  // Pending outgoing pipes are closed; their readers then see end of file.
  for (auto& [fd, out] : outgoing_) close(fd);
  outgoing_.clear();
  for (auto& [offer, mimes] : introduced_) dc::destroy_offer(offer);
  introduced_.clear();
  if (current_ != nullptr) dc::destroy_offer(current_);
  current_ = nullptr;
  for (auto& [source, offer] : sources_) dc::destroy_source(source);
  sources_.clear();
  if (device_ != nullptr) dc::destroy_device(device_);
  if (manager_ != nullptr) dc::destroy_manager(manager_);
  if (seat_ != nullptr) wl_proxy_destroy(seat_);
  device_ = manager_ = seat_ = nullptr;
  // Flushed so the destroy requests reach the compositor before the connection goes.
  wl_display_flush(connection_->display());
}

const char* ClipService::protocol_name() const { return protocol_->manager_name; }

Selection ClipService::selection() const {
  std::lock_guard lock(mutex_);
  return selection_;
}

void ClipService::set_change_callback(std::function<void()> callback) {
  std::lock_guard lock(mutex_);
  on_change_ = std::move(callback);
}

// Skips 0 on wrap-around, so a bumped counter is never 0. Load and store are separate; bump is
// only called from service-thread code.
void ClipService::bump() {
  std::uint64_t next = count_.load() + 1;
  if (next == 0) next = 1;
  count_.store(next);
}

void ClipService::publish(bool present, std::vector<std::string> mimes, std::optional<OwnOffer> own) {
  std::lock_guard lock(mutex_);
  // The count is copied under the same lock as the types, so a snapshot's count matches its types.
  selection_.count = count_.load();
  selection_.present = present;
  selection_.mime_types = std::move(mimes);
  selection_.own = std::move(own);
}

// --- reads ---------------------------------------------------------------------------------

Received ClipService::receive(const std::string& mime) {
  const Selection seen = selection();
  // Answers `NotOffered` from the last announced types without contacting the owner.
  if (!seen.present || !seen.offers(mime)) return Received{Received::Status::NotOffered, {}};
  int ends[2];
  // A pipe failure returns the default `Failed` status.
  if (pipe2(ends, O_CLOEXEC) != 0) return Received{};
  Fd read_end{ends[0]};
  // The job owns the write end: the owner's copy is then the only one left, and its close
  // ends the read. A job that never runs closes it all the same.
  auto write_end = std::make_shared<Fd>(ends[1]);
  auto asked = std::make_shared<std::promise<bool>>();
  auto answer = asked->get_future();
  // The offer belongs to the service thread; it may be gone by the time the job runs.
  const bool posted = connection_->post([this, asked, write_end, mime, count = seen.count]() mutable {
    // The counter is compared with the caller's snapshot. If the selection changed since, the
    // current offer is not the one the caller saw, so the job answers `NotOffered` rather than
    // read another owner's content.
    const bool same = current_ != nullptr && count_.load() == count;
    if (same) {
      dc::receive(current_, mime.c_str(), write_end->fd);  // libwayland sends a duplicate
      wl_display_flush(connection_->display());
    }
    // The job drops its write end on every path, so the owner's copy alone keeps the pipe open.
    write_end.reset();
    asked->set_value(same);
  });
  // The caller drops its reference at once, leaving the job as the only holder.
  write_end.reset();
  if (!posted) return Received{};
  // If the job does not answer in time the caller gives up, but the job may still run later, using
  // the shared promise and descriptor.
  if (answer.wait_for(kCallerSlack) != std::future_status::ready) return Received{Received::Status::TimedOut, {}};
  if (!answer.get()) return Received{Received::Status::NotOffered, {}};
  return read_pipe(read_end.fd, options_);
}

void ClipService::on_data_offer(void* data, wl_proxy*, wl_proxy* offer) {
  auto* self = static_cast<ClipService*>(data);
  static const dc::OfferListener listener = {&ClipService::on_offer_mime};
  dc::listen_offer(offer, &listener, self);
  // `operator[]` creates an empty type list, so `on_offer_mime` ignores types only for offers
  // never introduced.
  self->introduced_[offer];
}

void ClipService::on_offer_mime(void* data, wl_proxy* offer, const char* mime) {
  auto* self = static_cast<ClipService*>(data);
  auto it = self->introduced_.find(offer);
  if (it == self->introduced_.end() || it->second.size() >= kMaxMimeTypes) return;
  const std::string_view type(mime);
  if (type.empty() || type.size() > kMaxMimeBytes) return;
  it->second.emplace_back(type);
}

void ClipService::on_selection(void* data, wl_proxy*, wl_proxy* offer) {
  auto* self = static_cast<ClipService*>(data);
  // The previous selection offer is destroyed when replaced; a repeated offer is kept.
  if (self->current_ != nullptr && self->current_ != offer) dc::destroy_offer(self->current_);
  self->current_ = offer;
  std::vector<std::string> mimes;
  if (offer != nullptr) {
    auto it = self->introduced_.find(offer);
    if (it != self->introduced_.end()) {
      // An offer that was never introduced yields an empty type list.
      mimes = std::move(it->second);
      self->introduced_.erase(it);
    }
  }
  // Our own set_selection comes back as a selection event while our source is still the
  // selection: that is no new copy.
  std::optional<OwnOffer> own;
  // An echo uses up one expected echo and republishes our own offer without a bump or callback,
  // since `set_selection` already bumped. Two quick `take` calls set `echoes_expected_` to 2, and
  // both events count as echoes.
  if (offer != nullptr && self->active_source_ != nullptr && self->echoes_expected_ > 0) {
    --self->echoes_expected_;
    own = *self->sources_.at(self->active_source_);
  } else if (self->started_) {
    self->active_source_ = nullptr;
    self->echoes_expected_ = 0;
    self->bump();
  }
  // Only changes from other clients or clears, after start, fire the callback.
  const bool changed = !own && self->started_;
  self->publish(offer != nullptr, std::move(mimes), std::move(own));
  if (changed) {
    // The callback is copied under the lock and called outside it, so it may call `selection()`
    // without deadlocking.
    std::function<void()> callback;
    {
      std::lock_guard lock(self->mutex_);
      callback = self->on_change_;
    }
    if (callback) callback();
  }
}

void ClipService::on_primary_selection(void* data, wl_proxy*, wl_proxy* offer) {
  auto* self = static_cast<ClipService*>(data);
  // Primary-selection offers are not followed; each is dropped as it arrives.
  if (offer == nullptr) return;
  self->introduced_.erase(offer);
  dc::destroy_offer(offer);
}

void ClipService::on_finished(void* data, wl_proxy*) {
  // The seat is gone: the device answers nothing any more.
  auto* self = static_cast<ClipService*>(data);
  // From now on `alive()` is false, so `take` fails.
  self->finished_ = true;
  self->publish(false, {}, std::nullopt);
}

// --- writes --------------------------------------------------------------------------------

util::Result<void> ClipService::take(OwnOffer offer) {
  auto done = std::make_shared<std::promise<util::Result<void>>>();
  auto answer = done->get_future();
  auto shared = std::make_shared<OwnOffer>(std::move(offer));
  const bool posted = connection_->post([this, done, shared] {
    // Checked on the service thread, where a lost device would surface.
    if (!alive()) {
      done->set_value(util::err("the Wayland connection was lost"));
      return;
    }
    set_selection(shared);
    done->set_value(util::Result<void>{});
  });
  if (!posted) return util::err("the Wayland connection was lost");
  // After a timeout the job may still run later and take the selection.
  if (answer.wait_for(kCallerSlack) != std::future_status::ready) return util::err("timed out taking the clipboard");
  return answer.get();
}

void ClipService::set_selection(std::shared_ptr<OwnOffer> offer) {
  static const dc::SourceListener listener = {&ClipService::on_send, &ClipService::on_cancelled};
  wl_proxy* source = dc::create_source(*protocol_, manager_);
  dc::listen_source(source, &listener, this);
  if (offer->kind == OwnOffer::Kind::Png) {
    dc::offer(source, "image/png");
  } else {
    for (const char* type : kTextTypes) dc::offer(source, type);
  }
  // The offer stays in `sources_` until the source is cancelled, so `on_send` can serve it.
  sources_[source] = offer;
  dc::set_selection(device_, source);
  wl_display_flush(connection_->display());
  // Marks the source whose selection event should come back as an echo.
  active_source_ = source;
  ++echoes_expected_;
  bump();
  std::vector<std::string> mimes;
  if (offer->kind == OwnOffer::Kind::Png) {
    mimes.emplace_back("image/png");
  } else {
    mimes.assign(std::begin(kTextTypes), std::end(kTextTypes));
  }
  // Published at once, so the moved count and `own` are visible when `take` returns, before the
  // echo arrives.
  publish(true, std::move(mimes), *offer);
}

void ClipService::on_send(void* data, wl_proxy* source, const char* mime, std::int32_t fd) {
  auto* self = static_cast<ClipService*>(data);
  auto it = self->sources_.find(source);
  // For an unknown source or a type we do not serve, the descriptor is closed so the reader sees
  // end of file at once.
  auto bytes = it == self->sources_.end() ? nullptr : bytes_for(*it->second, mime);
  if (!bytes) {
    close(fd);
    return;
  }
  self->start_outgoing(fd, std::move(bytes));
}

void ClipService::on_cancelled(void* data, wl_proxy* source) {
  auto* self = static_cast<ClipService*>(data);
  self->sources_.erase(source);
  dc::destroy_source(source);
  // A cancelled older source leaves the current ownership state alone.
  if (source != self->active_source_) return;
  self->active_source_ = nullptr;
  self->echoes_expected_ = 0;
  // The lock is needed only for `selection_`, which callers share.
  std::lock_guard lock(self->mutex_);
  self->selection_.own.reset();
}

void ClipService::start_outgoing(int fd, std::shared_ptr<const std::vector<unsigned char>> data) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    close(fd);
    return;
  }
  // The deadline is an idle timer that restarts from `requestor_timeout`.
  outgoing_[fd] = Outgoing{fd, std::move(data), 0, Clock::now() + options_.requestor_timeout};
  pump(fd);
  // Watched only if `pump` left bytes unsent.
  if (outgoing_.count(fd) != 0) connection_->watch(fd, POLLOUT, [this, fd](short) { pump(fd); });
}

void ClipService::pump(int fd) {
  auto it = outgoing_.find(fd);
  if (it == outgoing_.end()) return;
  Outgoing& out = it->second;
  const auto& bytes = *out.data;
  while (out.offset < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + out.offset, bytes.size() - out.offset);
    if (n > 0) {
      out.offset += static_cast<std::size_t>(n);
      // Every successful write restarts the idle deadline.
      out.deadline = Clock::now() + options_.requestor_timeout;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;  // the watch calls again when the pipe has room
    if (n < 0 && errno == EPIPE) {
      // The reader went away; the signal this raised is blocked on this thread: take it.
      sigset_t pipe_signal;
      sigemptyset(&pipe_signal);
      sigaddset(&pipe_signal, SIGPIPE);
      const timespec now{0, 0};
      (void)sigtimedwait(&pipe_signal, nullptr, &now);
    }
    // A zero-byte write or any other error ends the transfer.
    break;
  }
  close_outgoing(fd);
}

void ClipService::close_outgoing(int fd) {
  connection_->unwatch(fd);
  outgoing_.erase(fd);
  close(fd);
}

void ClipService::expire(Clock::time_point now) {
  // Collected first because `close_outgoing` erases entries.
  std::vector<int> late;
  for (const auto& [fd, out] : outgoing_) {
    if (out.deadline <= now) late.push_back(fd);
  }
  for (const int fd : late) close_outgoing(fd);
}

std::optional<Clock::time_point> ClipService::next_deadline() const {
  // The earliest deadline goes to the connection through `hooks.deadline`; the result is `nullopt`
  // when nothing is pending.
  std::optional<Clock::time_point> due;
  for (const auto& [fd, out] : outgoing_) {
    if (!due || out.deadline < *due) due = out.deadline;
  }
  return due;
}

}  // namespace platform::wayland
