/*
 * Finds the pointer by briefly covering every output with a transparent layer-shell overlay and
 * waiting for the pointer's enter event on one of them. ask opens a fresh connection, binds the
 * required globals and binds each wl_output, with xdg-output where offered, into an Overlay whose
 * listeners fill in its position and size. It then creates and commits the overlays, waits for
 * their configure events, attaches clear buffers and waits for enter. The entered surface picks
 * the output, whose position plus the surface-local coordinates gives the desktop point. Both
 * waits share one deadline of kWait, and finish releases every bound object on each exit path.
 */
#include "platform/wayland/wl_pointer_probe.hpp"

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <optional>
#include <vector>

#include "platform/wayland/wl_connection.hpp"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace platform::wayland {
namespace {

using Clock = std::chrono::steady_clock;

// One output and the overlay mapped over it for the question.
struct Overlay {
  wl_output* output = nullptr;
  zxdg_output_v1* xdg = nullptr;
  std::int32_t x = 0, y = 0;            // compositor space: xdg-output's logical position, else wl_output's
  std::int32_t mode_width = 0;          // pixels
  std::int32_t logical_width = 0;       // from xdg-output; 0 when unknown
  std::int32_t scale = 1;
  wl_surface* surface = nullptr;
  zwlr_layer_surface_v1* layer = nullptr;
  wl_buffer* buffer = nullptr;
  // serial, width and height come from the layer surface's configure event; the serial is
  // acknowledged before the buffer is attached.
  std::uint32_t serial = 0, width = 0, height = 0;
  // Set by kLayerListener; the first wait treats either flag as settled.
  bool configured = false, closed = false;

  // Prefers the ratio of pixels to logical width, which also covers fractional scaling: a
  // 2880-pixel mode over a logical width of 1440 gives 2.0; otherwise the integer wl_output scale,
  // never below 1.
  double scale_factor() const {
    if (logical_width > 0 && mode_width > 0) return double(mode_width) / logical_width;
    return scale > 0 ? scale : 1;
  }

  // The layer surface is destroyed before the wl_surface it wraps, and the xdg-output before the
  // wl_output it was made from.
  ~Overlay() {
    if (buffer) wl_buffer_destroy(buffer);
    if (layer) zwlr_layer_surface_v1_destroy(layer);
    if (surface) wl_surface_destroy(surface);
    if (xdg) zxdg_output_v1_destroy(xdg);
    if (output) wl_output_destroy(output);
  }
};

// State shared by the seat and pointer listeners: the seat's capabilities and the surface the
// pointer last entered, with surface-local coordinates sx and sy.
struct Question {
  std::vector<std::unique_ptr<Overlay>> overlays;
  std::uint32_t capabilities = 0;
  wl_surface* entered = nullptr;
  double sx = 0, sy = 0;
};

const wl_output_listener kOutputListener = {
    [](void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t, std::int32_t, const char*,
       const char*, std::int32_t) {
      auto* o = static_cast<Overlay*>(data);
      // xdg-output's logical position wins; wl_output's geometry fills x and y only when no xdg
      // object was created for this output.
      if (!o->xdg) {
        o->x = x;
        o->y = y;
      }
    },
    [](void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t, std::int32_t) {
      // Only the current mode's width is kept, so other advertised modes cannot overwrite it.
      if (flags & WL_OUTPUT_MODE_CURRENT) static_cast<Overlay*>(data)->mode_width = width;
    },
    [](void*, wl_output*) {},
    [](void* data, wl_output*, std::int32_t factor) { static_cast<Overlay*>(data)->scale = factor; },
    nullptr,  // name and description: not sent at version 2
    nullptr,
};

const zxdg_output_v1_listener kXdgOutputListener = {
    [](void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
      auto* o = static_cast<Overlay*>(data);
      o->x = x;
      o->y = y;
    },
    [](void* data, zxdg_output_v1*, std::int32_t w, std::int32_t) { static_cast<Overlay*>(data)->logical_width = w; },
    [](void*, zxdg_output_v1*) {},
    [](void*, zxdg_output_v1*, const char*) {},
    [](void*, zxdg_output_v1*, const char*) {},
};

const wl_seat_listener kSeatListener = {
    [](void* data, wl_seat*, std::uint32_t caps) { static_cast<Question*>(data)->capabilities = caps; },
    [](void*, wl_seat*, const char*) {},
};

// Bound at version 3: only enter, leave, motion, button and axis come.
const wl_pointer_listener* pointer_listener() {
  // Built once and zero-initialised, so only the version-3 events get handlers and the rest stay
  // null.
  static const wl_pointer_listener listener = [] {
    wl_pointer_listener l{};
    l.enter = [](void* data, wl_pointer*, std::uint32_t, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
      auto* q = static_cast<Question*>(data);
      // The second wait in ask ends at the first enter, so later motion events matter only if they
      // arrive in the same dispatch.
      q->entered = surface;
      q->sx = wl_fixed_to_double(x);
      q->sy = wl_fixed_to_double(y);
    };
    l.leave = [](void*, wl_pointer*, std::uint32_t, wl_surface*) {};
    l.motion = [](void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
      auto* q = static_cast<Question*>(data);
      q->sx = wl_fixed_to_double(x);
      q->sy = wl_fixed_to_double(y);
    };
    l.button = [](void*, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {};
    l.axis = [](void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {};
    return l;
  }();
  return &listener;
}

const zwlr_layer_surface_v1_listener kLayerListener = {
    [](void* data, zwlr_layer_surface_v1*, std::uint32_t serial, std::uint32_t w, std::uint32_t h) {
      auto* o = static_cast<Overlay*>(data);
      o->serial = serial;
      o->width = w;
      o->height = h;
      o->configured = true;
    },
    [](void* data, zwlr_layer_surface_v1*) { static_cast<Overlay*>(data)->closed = true; },
};

// A fully transparent buffer the size of the overlay (fresh shared memory reads as zeros).
wl_buffer* clear_buffer(wl_shm* shm, std::uint32_t width, std::uint32_t height) {
  // The 16384 limit keeps the pool size within int32: at most 16384 * 16384 * 4 = 1073741824
  // bytes. A zero dimension yields no buffer.
  if (width == 0 || height == 0 || width > 16384 || height > 16384) return nullptr;
  // Example: 1920 x 1080 gives a stride of 7680 and a size of 8294400 bytes.
  const std::size_t stride = std::size_t(width) * 4, size = stride * height;
  int fd = memfd_create("quorvel-pointer", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  wl_buffer* buffer = nullptr;
  // ftruncate extends the memfd with zero bytes, which in ARGB8888 is fully transparent; the pool
  // and our fd are released once the buffer has been created.
  if (ftruncate(fd, off_t(size)) == 0) {
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, std::int32_t(size));
    buffer = wl_shm_pool_create_buffer(pool, 0, std::int32_t(width), std::int32_t(height), std::int32_t(stride),
                                       WL_SHM_FORMAT_ARGB8888);
    wl_shm_pool_destroy(pool);
  }
  close(fd);
  return buffer;
}

// Dispatches events until `done` holds or the deadline passes; false when the connection failed.
template <class Done>
bool dispatch_until(wl_display* display, Clock::time_point deadline, Done done) {
  while (!done()) {
    // libwayland's read sequence: prepare_read fails while events are queued, so those are
    // dispatched first; each successful prepare must end in read_events or cancel_read.
    while (wl_display_prepare_read(display) != 0) {
      if (wl_display_dispatch_pending(display) < 0) return false;
    }
    // done may have become true from the events just dispatched; cancelling here avoids blocking
    // in poll.
    if (done()) {
      wl_display_cancel_read(display);
      break;
    }
    // Queued requests such as the commits must reach the compositor before waiting for its answer.
    wl_display_flush(display);
    // Rounded down to whole milliseconds, so a remainder under 1 ms counts as expired.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      wl_display_cancel_read(display);
      break;
    }
    pollfd p{wl_display_get_fd(display), POLLIN, 0};
    if (poll(&p, 1, int(left)) > 0) {
      if (wl_display_read_events(display) < 0) return false;
    } else {
      // On timeout or poll error the prepared read must still be cancelled; the loop then rechecks
      // done and the deadline.
      wl_display_cancel_read(display);
    }
    if (wl_display_dispatch_pending(display) < 0) return false;
  }
  return true;
}

// Casts the proxy returned by Connection::bind to the type matching interface.
template <class T>
T* bind_as(Connection& c, const Global& g, const wl_interface* interface, std::uint32_t version) {
  return reinterpret_cast<T*>(c.bind(g, interface, version));
}

}  // namespace

// Checks on a throwaway connection that the four required globals exist; xdg-output is optional.
// Only the display name is kept, since each question reconnects.
util::Result<std::unique_ptr<WaylandPointerProbe>> WaylandPointerProbe::open(const std::string& display_name) {
  auto connection = Connection::open(display_name);
  if (!connection) return util::err(connection.error());
  for (const char* needed : {zwlr_layer_shell_v1_interface.name, wl_compositor_interface.name, wl_shm_interface.name,
                             wl_seat_interface.name}) {
    if (!(*connection)->find(needed)) return util::err(std::string("the compositor offers no ") + needed);
  }
  return std::unique_ptr<WaylandPointerProbe>(new WaylandPointerProbe(display_name));
}

util::Result<WaylandPointerProbe::Answer> WaylandPointerProbe::ask() {
  // The whole question, waits included, runs under the lock, so concurrent callers queue behind
  // it.
  std::lock_guard lock(mutex_);
  auto opened = Connection::open(display_name_);
  if (!opened) return util::err(opened.error());
  Connection& c = **opened;
  auto shell_global = c.find(zwlr_layer_shell_v1_interface.name);
  auto compositor_global = c.find(wl_compositor_interface.name);
  auto shm_global = c.find(wl_shm_interface.name);
  auto seat_global = c.find(wl_seat_interface.name);
  // The globals are looked up again because the compositor's set may have changed since open.
  if (!shell_global || !compositor_global || !shm_global || !seat_global) {
    return util::err("the compositor no longer offers layer-shell");
  }
  Question q;
  auto* shell = bind_as<zwlr_layer_shell_v1>(c, *shell_global, &zwlr_layer_shell_v1_interface, 3);
  auto* compositor = bind_as<wl_compositor>(c, *compositor_global, &wl_compositor_interface, 4);
  auto* shm = bind_as<wl_shm>(c, *shm_global, &wl_shm_interface, 1);
  auto* seat = bind_as<wl_seat>(c, *seat_global, &wl_seat_interface, 3);
  wl_seat_add_listener(seat, &kSeatListener, &q);
  zxdg_output_manager_v1* xdg_manager = nullptr;
  if (auto g = c.find(zxdg_output_manager_v1_interface.name)) {
    xdg_manager = bind_as<zxdg_output_manager_v1>(c, *g, &zxdg_output_manager_v1_interface, 2);
  }
  // One Overlay per advertised wl_output, bound at version 2 so name and description events never
  // come.
  for (const auto& g : c.globals()) {
    if (g.interface != wl_output_interface.name) continue;
    auto o = std::make_unique<Overlay>();
    o->output = bind_as<wl_output>(c, g, &wl_output_interface, 2);
    wl_output_add_listener(o->output, &kOutputListener, o.get());
    if (xdg_manager) {
      o->xdg = zxdg_output_manager_v1_get_xdg_output(xdg_manager, o->output);
      zxdg_output_v1_add_listener(o->xdg, &kXdgOutputListener, o.get());
    }
    q.overlays.push_back(std::move(o));
  }
  wl_pointer* pointer = nullptr;
  // Runs on every exit after binding: destroys the overlays first, then pointer, xdg manager,
  // seat, shm, compositor and shell, and returns the given result.
  auto finish = [&](util::Result<Answer> answer) {
    q.overlays.clear();
    if (pointer) wl_pointer_destroy(pointer);
    if (xdg_manager) zxdg_output_manager_v1_destroy(xdg_manager);
    wl_seat_destroy(seat);
    wl_shm_destroy(shm);
    wl_compositor_destroy(compositor);
    zwlr_layer_shell_v1_destroy(shell);
    return answer;
  };
  // The roundtrip delivers the seat's capabilities and each output's geometry, mode, scale and
  // xdg-output events before they are read below.
  if (!c.roundtrip()) return finish(util::err("the Wayland display closed the connection"));
  if ((q.capabilities & WL_SEAT_CAPABILITY_POINTER) == 0) return finish(util::err("the seat has no pointer"));
  if (q.overlays.empty()) return finish(util::err("no output"));
  pointer = wl_seat_get_pointer(seat);
  wl_pointer_add_listener(pointer, pointer_listener(), &q);

  for (auto& o : q.overlays) {
    o->surface = wl_compositor_create_surface(compositor);
    o->layer = zwlr_layer_shell_v1_get_layer_surface(shell, o->surface, o->output, ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY,
                                                     "quorvel-pointer");
    zwlr_layer_surface_v1_add_listener(o->layer, &kLayerListener, o.get());
    // Anchoring all four edges with no size set lets the compositor size the surface to the whole
    // output; exclusive zone -1 keeps other surfaces' exclusive zones from moving or shrinking it.
    zwlr_layer_surface_v1_set_anchor(o->layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                                   ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT |
                                                   ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    zwlr_layer_surface_v1_set_exclusive_zone(o->layer, -1);
    // This first commit carries no buffer; layer-shell answers it with configure.
    wl_surface_commit(o->surface);
  }
  const auto deadline = Clock::now() + kWait;
  // An overlay the compositor closed counts as settled, so one refused output does not hold the
  // wait until the deadline.
  auto all_configured = [&] {
    for (const auto& o : q.overlays) {
      if (!o->configured && !o->closed) return false;
    }
    return true;
  };
  // False only when the connection failed; on timeout it returns true and unconfigured overlays
  // are skipped below.
  if (!dispatch_until(c.display(), deadline, all_configured)) {
    return finish(util::err("the Wayland display closed the connection"));
  }
  for (auto& o : q.overlays) {
    if (!o->configured || o->closed) continue;
    // The configure is acknowledged before a buffer is attached; overlays without a configure or a
    // buffer stay unmapped.
    zwlr_layer_surface_v1_ack_configure(o->layer, o->serial);
    o->buffer = clear_buffer(shm, o->width, o->height);
    if (!o->buffer) continue;
    wl_surface_attach(o->surface, o->buffer, 0, 0);
    wl_surface_commit(o->surface);
  }
  // The same deadline continues, so both waits together take at most about kWait.
  if (!dispatch_until(c.display(), deadline, [&] { return q.entered != nullptr; })) {
    return finish(util::err("the Wayland display closed the connection"));
  }
  // Reached when the deadline passed without an enter, for example when the pointer sat over no
  // mapped overlay.
  if (!q.entered) return finish(util::err("the pointer is over no output"));
  for (const auto& o : q.overlays) {
    if (o->surface == q.entered) {
      // Example: an output at logical (1440, 0) with scale factor 2 and an enter at (100, 50)
      // gives logical (1540, 50) and scale 2.
      return finish(Answer{{o->x + q.sx, o->y + q.sy}, o->scale_factor()});
    }
  }
  return finish(util::err("the pointer entered an unknown surface"));
}

util::Result<DesktopPoint> WaylandPointerProbe::location() {
  auto a = ask();
  if (!a) return util::err(a.error());
  // Each call asks anew, mapping the overlays again.
  return a->logical;
}

util::Result<DesktopPoint> WaylandPointerProbe::physical_position() {
  auto a = ask();
  if (!a) return util::err(a.error());
  // Both coordinates, the output's offset included, are multiplied by that output's scale factor:
  // the example in ask gives (3080, 100).
  return DesktopPoint{a->logical.x * a->scale, a->logical.y * a->scale};
}

}  // namespace platform::wayland
