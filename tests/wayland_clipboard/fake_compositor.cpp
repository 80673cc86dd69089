/*
 * Runs an in-process Wayland server for tests. It uses a private runtime directory and socket, and
 * announces a seat, a data-control manager of either protocol unless None, and outputs added or
 * removed on demand. The display runs on its own thread, and every call from the test thread goes
 * through run_on_loop, which queues a job, wakes the loop through an eventfd and waits, so the
 * compositor state is only touched on the loop thread. The selection is either a client's source
 * or the compositor's own typed list. Each change bumps a generation and resends the selection to
 * every device, and receive sends a read to the source, answers it on a writer thread with an
 * optional delay, or holds it open unanswered.
 */
#include "fake_compositor.hpp"

#include <signal.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <thread>

#include "ext-data-control-v1-server-protocol.h"
#include "wlr-data-control-unstable-v1-server-protocol.h"

namespace fake {
namespace {

// Both data-control protocols number their messages alike; the ext names stand for both.
struct Interfaces {
  const wl_interface* manager;
  const wl_interface* device;
  const wl_interface* source;
  const wl_interface* offer;
};
// Any protocol other than Ext, None included, gives the wlr set; with None no manager is created,
// so the set goes unused.
Interfaces interfaces(Protocol p) {
  if (p == Protocol::Ext) {
    return {&ext_data_control_manager_v1_interface, &ext_data_control_device_v1_interface,
            &ext_data_control_source_v1_interface, &ext_data_control_offer_v1_interface};
  }
  return {&zwlr_data_control_manager_v1_interface, &zwlr_data_control_device_v1_interface,
          &zwlr_data_control_source_v1_interface, &zwlr_data_control_offer_v1_interface};
}

// Only manager, device and seat resources carry the Compositor itself as user data; sources and
// offers carry SourceData or OfferData, so owner must not be used on them.
Compositor* owner(wl_resource* r) { return static_cast<Compositor*>(wl_resource_get_user_data(r)); }
void destroy_resource(wl_client*, wl_resource* r) { wl_resource_destroy(r); }

// The member order must match the protocol's request order, because libwayland dispatches a
// request by its opcode index into this table.
struct ManagerImpl {
  void (*create_data_source)(wl_client*, wl_resource*, std::uint32_t);
  void (*get_data_device)(wl_client*, wl_resource*, std::uint32_t, wl_resource*);
  void (*destroy)(wl_client*, wl_resource*);
};
struct DeviceImpl {
  void (*set_selection)(wl_client*, wl_resource*, wl_resource*);
  void (*destroy)(wl_client*, wl_resource*);
  void (*set_primary_selection)(wl_client*, wl_resource*, wl_resource*);
};
struct SourceImpl {
  void (*offer)(wl_client*, wl_resource*, const char*);
  void (*destroy)(wl_client*, wl_resource*);
};
struct OfferImpl {
  void (*receive)(wl_client*, wl_resource*, const char*, std::int32_t);
  void (*destroy)(wl_client*, wl_resource*);
};

// Per-resource data: the compositor, and for sources and offers a little more.
struct SourceData {
  Compositor* compositor;
  // Types are kept in the order the client offered them, duplicates included.
  std::vector<std::string> types;
};
struct OfferData {
  Compositor* compositor;
  // The generation when the offer was sent; receive ignores reads through an offer whose
  // generation is no longer current.
  std::uint64_t generation;
};

const ManagerImpl kManager = {
    [](wl_client* c, wl_resource* m, std::uint32_t id) { owner(m)->create_source(c, m, id); },
    [](wl_client* c, wl_resource* m, std::uint32_t id, wl_resource*) { owner(m)->get_device(c, m, id); },
    destroy_resource,
};
const DeviceImpl kDevice = {
    [](wl_client*, wl_resource* d, wl_resource* source) { owner(d)->set_client_selection(source); },
    destroy_resource,
    [](wl_client*, wl_resource*, wl_resource*) {},
};
const SourceImpl kSource = {
    [](wl_client*, wl_resource* s, const char* mime) {
      static_cast<SourceData*>(wl_resource_get_user_data(s))->types.emplace_back(mime);
    },
    destroy_resource,
};
const OfferImpl kOffer = {
    [](wl_client*, wl_resource* o, const char* mime, std::int32_t fd) {
      static_cast<OfferData*>(wl_resource_get_user_data(o))->compositor->receive(o, mime, fd);
    },
    destroy_resource,
};
// Pointer, keyboard and touch requests on the seat create nothing.
const struct wl_seat_interface kSeat = {
    [](wl_client*, wl_resource*, std::uint32_t) {},
    [](wl_client*, wl_resource*, std::uint32_t) {},
    [](wl_client*, wl_resource*, std::uint32_t) {},
    destroy_resource,
};

}  // namespace

Compositor::Compositor(Protocol protocol) : protocol_(protocol) {
  // With SIGPIPE ignored, a write to a pipe whose reader has closed fails with an error instead of
  // killing the process.
  signal(SIGPIPE, SIG_IGN);  // a reader that gave up must not end the test
  char dir[] = "/tmp/qv-fake-wl-XXXXXX";
  if (mkdtemp(dir) == nullptr) throw std::runtime_error("mkdtemp");
  runtime_dir_ = dir;
  // wl_display_add_socket_auto creates its socket under XDG_RUNTIME_DIR, so the variable must be
  // set before that call; it is set for the whole process.
  setenv("XDG_RUNTIME_DIR", dir, 1);
  display_ = wl_display_create();
  const char* name = wl_display_add_socket_auto(display_);
  if (name == nullptr) throw std::runtime_error("no socket");
  socket_ = name;
  wl_global_create(display_, &wl_seat_interface, 1, this, &Compositor::bind_seat);
  if (protocol_ != Protocol::None) {
    wl_global_create(display_, interfaces(protocol_).manager, 1, this, &Compositor::bind_manager);
  }
  // The eventfd is a counter: any number of writes before the loop reads it produce one wakeup.
  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  wl_event_loop_add_fd(
      wl_display_get_event_loop(display_), wake_fd_, WL_EVENT_READABLE,
      [](int fd, std::uint32_t, void* data) {
        std::uint64_t n;
        // The read resets the counter so that the fd stops being readable until the next job.
        [[maybe_unused]] const auto r = read(fd, &n, sizeof n);
        auto* self = static_cast<Compositor*>(data);
        std::vector<std::function<void()>> jobs;
        {
          std::lock_guard lock(self->jobs_mutex_);
          // Jobs are swapped out under the lock and run without it, so other threads can queue
          // jobs meanwhile.
          jobs.swap(self->jobs_);
        }
        for (auto& job : jobs) job();
        return 0;
      },
      this);
  // From here on the display belongs to this thread, and all state access must go through
  // run_on_loop.
  thread_ = std::thread([this] { wl_display_run(display_); });
}

Compositor::~Compositor() {
  // Held descriptors are closed on the loop thread, so readers blocked on them get end of file
  // before the loop stops.
  run_on_loop([this] {
    for (const int fd : held_fds_) close(fd);
    held_fds_.clear();
    wl_display_terminate(display_);
  });
  thread_.join();
  // Writer threads are joined before the clients and the display are destroyed.
  for (auto& w : writers_) w.join();
  wl_display_destroy_clients(display_);
  wl_display_destroy(display_);
  close(wake_fd_);
  std::filesystem::remove_all(runtime_dir_);
}

// Blocks the caller until job has run on the loop thread. Calling it from the loop thread itself
// would wait for a job that can never run.
void Compositor::run_on_loop(std::function<void()> job) {
  // The promise lives in a shared_ptr because std::function needs a copyable callable, and a
  // promise can only be moved.
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  {
    std::lock_guard lock(jobs_mutex_);
    jobs_.push_back([job = std::move(job), done] {
      job();
      done->set_value();
    });
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto w = write(wake_fd_, &one, sizeof one);
  finished.wait();
}

void Compositor::bind_seat(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
  wl_resource* r = wl_resource_create(client, &wl_seat_interface, static_cast<int>(version), id);
  wl_resource_set_implementation(r, &kSeat, data, nullptr);
}

void Compositor::bind_manager(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
  auto* self = static_cast<Compositor*>(data);
  wl_resource* r = wl_resource_create(client, interfaces(self->protocol_).manager, static_cast<int>(version), id);
  wl_resource_set_implementation(r, &kManager, data, nullptr);
}

void Compositor::create_source(wl_client* client, wl_resource* manager, std::uint32_t id) {
  wl_resource* r = wl_resource_create(client, interfaces(protocol_).source, wl_resource_get_version(manager), id);
  // The destructor reports the source as gone before its SourceData is freed.
  wl_resource_set_implementation(r, &kSource, new SourceData{this, {}}, [](wl_resource* s) {
    auto* d = static_cast<SourceData*>(wl_resource_get_user_data(s));
    d->compositor->source_gone(s);
    delete d;
  });
}

void Compositor::get_device(wl_client* client, wl_resource* manager, std::uint32_t id) {
  wl_resource* r = wl_resource_create(client, interfaces(protocol_).device, wl_resource_get_version(manager), id);
  wl_resource_set_implementation(r, &kDevice, this, [](wl_resource* d) { owner(d)->device_gone(d); });
  devices_.push_back(r);
  // A new device receives the current selection right away.
  send_selection(r);
}

void Compositor::set_client_selection(wl_resource* source) {
  // The old source is cancelled only when a different source takes its place.
  if (selection_source_ != nullptr && selection_source_ != source) {
    wl_resource_post_event(selection_source_, EXT_DATA_CONTROL_SOURCE_V1_CANCELLED);
  }
  own_selection_ = false;
  selection_source_ = source;
  broadcast();
}

void Compositor::source_gone(wl_resource* source) {
  // Only the destruction of the current selection source changes the selection, and then to empty.
  if (source != selection_source_) return;
  selection_source_ = nullptr;
  broadcast();
}

void Compositor::device_gone(wl_resource* device) { std::erase(devices_, device); }

void Compositor::broadcast() {
  // Bumping the generation makes every earlier offer stale before the new ones go out.
  ++generation_;
  for (wl_resource* d : devices_) send_selection(d);
}

void Compositor::send_selection(wl_resource* device) {
  std::vector<std::string> types;
  // The compositor's own selection takes precedence over a client source.
  bool present = own_selection_;
  if (own_selection_) {
    for (const auto& t : own_types_) types.push_back(t.first);
  } else if (selection_source_ != nullptr) {
    present = true;
    types = static_cast<SourceData*>(wl_resource_get_user_data(selection_source_))->types;
  }
  // Empty selections are counted too.
  ++selections_sent_;
  if (!present) {
    wl_resource_post_event(device, EXT_DATA_CONTROL_DEVICE_V1_SELECTION, nullptr);
    return;
  }
  // Id 0 makes a server-created object, which the data_offer event introduces to the client.
  wl_resource* offer = wl_resource_create(wl_resource_get_client(device), interfaces(protocol_).offer,
                                          wl_resource_get_version(device), 0);
  wl_resource_set_implementation(offer, &kOffer, new OfferData{this, generation_},
                                 [](wl_resource* o) { delete static_cast<OfferData*>(wl_resource_get_user_data(o)); });
  // The order matters to clients: data_offer first, then each type, then selection.
  wl_resource_post_event(device, EXT_DATA_CONTROL_DEVICE_V1_DATA_OFFER, offer);
  for (const auto& t : types) wl_resource_post_event(offer, EXT_DATA_CONTROL_OFFER_V1_OFFER, t.c_str());
  wl_resource_post_event(device, EXT_DATA_CONTROL_DEVICE_V1_SELECTION, offer);
}

void Compositor::receive(wl_resource* offer, const char* mime, int fd) {
  const auto* data = static_cast<OfferData*>(wl_resource_get_user_data(offer));
  // A read through a stale offer gets its fd closed unanswered, so the reader sees end of file
  // with no data.
  if (data->generation != generation_) {
    close(fd);
    return;
  }
  if (selection_source_ != nullptr) {
    // The read is passed to the client source without checking that the source offered mime, and
    // the local descriptor is closed after the event is posted.
    wl_resource_post_event(selection_source_, EXT_DATA_CONTROL_SOURCE_V1_SEND, mime, fd);
    close(fd);
    return;
  }
  const auto it = std::find_if(own_types_.begin(), own_types_.end(), [&](const auto& t) { return t.first == mime; });
  if (!own_selection_ || it == own_types_.end()) {
    close(fd);
    return;
  }
  const auto timing = own_delays_.find(mime);
  // A type with no delay entry is answered at once; an entry holding no value means it is never
  // answered.
  const auto delay = timing == own_delays_.end() ? std::optional(std::chrono::milliseconds(0)) : timing->second;
  if (!own_answers_ || !delay) {
    // The fd stays open until the destructor, so the reader waits without getting data or end of
    // file.
    held_fds_.push_back(fd);
    return;
  }
  // Each read gets its own writer thread with a copy of the bytes, so later selection changes do
  // not affect it.
  writers_.emplace_back([fd, bytes = it->second, wait = *delay] {
    std::this_thread::sleep_for(wait);
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    close(fd);
  });
}

// With answer false every read is held open unanswered.
void Compositor::set_selection(std::vector<std::pair<std::string, std::string>> types, bool answer) {
  run_on_loop([this, types = std::move(types), answer] {
    if (selection_source_ != nullptr) wl_resource_post_event(selection_source_, EXT_DATA_CONTROL_SOURCE_V1_CANCELLED);
    selection_source_ = nullptr;
    own_selection_ = true;
    own_types_ = types;
    own_answers_ = answer;
    // Clearing the delays stops timings from an earlier typed selection from applying to these
    // types.
    own_delays_.clear();
    broadcast();
  });
}

void Compositor::set_typed_selection(const std::vector<Typed>& types) {
  std::vector<std::pair<std::string, std::string>> plain;
  std::map<std::string, std::optional<std::chrono::milliseconds>> delays;
  for (const Typed& t : types) {
    plain.emplace_back(t.mime, t.bytes);
    // For a repeated MIME type the last delay wins, while receive finds the first matching bytes
    // in plain.
    delays[t.mime] = t.delay;
  }
  run_on_loop([this, plain = std::move(plain), delays = std::move(delays)] {
    if (selection_source_ != nullptr) wl_resource_post_event(selection_source_, EXT_DATA_CONTROL_SOURCE_V1_CANCELLED);
    selection_source_ = nullptr;
    own_selection_ = true;
    own_types_ = plain;
    own_answers_ = true;
    own_delays_ = delays;
    broadcast();
  });
}

void Compositor::clear_selection() {
  run_on_loop([this] {
    if (selection_source_ != nullptr) wl_resource_post_event(selection_source_, EXT_DATA_CONTROL_SOURCE_V1_CANCELLED);
    selection_source_ = nullptr;
    // own_types_ is kept but goes unused while own_selection_ is false.
    own_selection_ = false;
    broadcast();
  });
}

int Compositor::add_output(int x, int y, int width, int height, int scale) {
  int number = 0;
  // Capturing by reference is sound because run_on_loop returns only after the job has finished.
  run_on_loop([&] {
    auto output = std::make_unique<Output>(Output{x, y, width, height, scale});
    // The global's data points into the Output owned by outputs_, and it stays valid until
    // remove_output erases that Output.
    output->global = wl_global_create(
        display_, &wl_output_interface, 3, output.get(),
        [](wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
          const auto* o = static_cast<const Output*>(data);
          wl_resource* r = wl_resource_create(client, &wl_output_interface, static_cast<int>(version), id);
          static const struct wl_output_interface impl = {destroy_resource};
          wl_resource_set_implementation(r, &impl, nullptr, nullptr);
          // Every output reports a 300 by 200 mm physical size and fixed make and model strings.
          wl_output_send_geometry(r, o->x, o->y, 300, 200, WL_OUTPUT_SUBPIXEL_UNKNOWN, "fake", "output",
                                  WL_OUTPUT_TRANSFORM_NORMAL);
          // The refresh is given in mHz, so 60000 means 60 Hz.
          wl_output_send_mode(r, WL_OUTPUT_MODE_CURRENT, o->width, o->height, 60000);
          wl_output_send_scale(r, o->scale);
          wl_output_send_done(r);
        });
    // Numbers start at 0 and are never reused.
    number = next_output_++;
    outputs_[number] = std::move(output);
  });
  return number;
}

void Compositor::remove_output(int number) {
  run_on_loop([&] {
    auto it = outputs_.find(number);
    // An unknown number is ignored.
    if (it == outputs_.end()) return;
    // The global is destroyed before its Output is freed, because a bind callback reads that
    // Output.
    wl_global_destroy(it->second->global);
    outputs_.erase(it);
  });
}

int Compositor::selections_sent() {
  int n = 0;
  run_on_loop([&] { n = selections_sent_; });
  return n;
}

// Returns the own list's types in order, else the client source's types, else an empty list.
std::vector<std::string> Compositor::selection_types() {
  std::vector<std::string> types;
  run_on_loop([&] {
    if (own_selection_) {
      for (const auto& t : own_types_) types.push_back(t.first);
    } else if (selection_source_ != nullptr) {
      types = static_cast<SourceData*>(wl_resource_get_user_data(selection_source_))->types;
    }
  });
  return types;
}

}  // namespace fake
