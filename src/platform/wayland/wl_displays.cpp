#include "platform/wayland/wl_displays.hpp"

#include <wayland-client.h>

#include <cmath>
#include <optional>
#include <string>

#include "xdg-output-unstable-v1-client-protocol.h"

namespace platform::wayland {

struct WaylandDisplays::Output {
  WaylandDisplays* owner;
  std::uint32_t global;
  wl_output* output = nullptr;
  zxdg_output_v1* xdg = nullptr;
  std::int32_t x = 0, y = 0;  // wl_output.geometry: the compositor's own placement
  std::int32_t width = 0, height = 0;  // the current mode, in pixels
  std::int32_t transform = WL_OUTPUT_TRANSFORM_NORMAL;
  std::int32_t scale = 1;
  std::optional<std::pair<std::int32_t, std::int32_t>> logical_position;
  std::optional<std::pair<std::int32_t, std::int32_t>> logical_size;
  std::optional<std::string> name;
  bool done = false;

  ~Output() {
    if (xdg != nullptr) zxdg_output_v1_destroy(xdg);
    if (output != nullptr) {
      if (wl_output_get_version(output) >= WL_OUTPUT_RELEASE_SINCE_VERSION) {
        wl_output_release(output);
      } else {
        wl_output_destroy(output);
      }
    }
  }

  std::optional<Monitor> monitor() const {
    if (!done || width <= 0 || height <= 0) return std::nullopt;
    Monitor m;
    m.name = name;
    const bool turned = transform % 2 == 1;  // 90 and 270 degrees, flipped or not
    m.size = {static_cast<std::uint32_t>(turned ? height : width), static_cast<std::uint32_t>(turned ? width : height)};
    m.scale_factor = scale > 0 ? scale : 1;
    if (logical_size && logical_size->first > 0) {
      m.scale_factor = static_cast<double>(m.size.width) / logical_size->first;  // fractional scales too
    }
    if (logical_position) {
      m.position = {static_cast<std::int32_t>(std::lround(logical_position->first * m.scale_factor)),
                    static_cast<std::int32_t>(std::lround(logical_position->second * m.scale_factor))};
    } else {
      m.position = {x, y};
    }
    m.work_area = {m.position.x, m.position.y, m.size.width, m.size.height};
    return m;
  }
};

namespace {

using Output = WaylandDisplays::Output;

const wl_output_listener kOutputListener = {
    [](void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t, std::int32_t, const char*,
       const char*, std::int32_t transform) {
      auto* o = static_cast<Output*>(data);
      o->x = x;
      o->y = y;
      o->transform = transform;
    },
    [](void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height, std::int32_t) {
      if ((flags & WL_OUTPUT_MODE_CURRENT) == 0) return;
      auto* o = static_cast<Output*>(data);
      o->width = width;
      o->height = height;
    },
    // Published after the events of this dispatch, with the others.
    [](void* data, wl_output*) { static_cast<Output*>(data)->done = true; },
    [](void* data, wl_output*, std::int32_t factor) { static_cast<Output*>(data)->scale = factor; },
    nullptr,  // name and description: version 4, not bound
    nullptr,
};

const zxdg_output_v1_listener kXdgOutputListener = {
    [](void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
      static_cast<Output*>(data)->logical_position = std::make_pair(x, y);
    },
    [](void* data, zxdg_output_v1*, std::int32_t w, std::int32_t h) {
      static_cast<Output*>(data)->logical_size = std::make_pair(w, h);
    },
    [](void*, zxdg_output_v1*) {},  // version 3 ends a change with wl_output.done alone
    [](void* data, zxdg_output_v1*, const char* name) { static_cast<Output*>(data)->name = std::string(name); },
    [](void*, zxdg_output_v1*, const char*) {},
};

}  // namespace

util::Result<std::unique_ptr<WaylandDisplays>> WaylandDisplays::open(const std::string& display_name) {
  auto connection = Connection::open(display_name);
  if (!connection) return util::err(connection.error());
  std::unique_ptr<WaylandDisplays> d(new WaylandDisplays(std::move(*connection)));
  if (auto manager = d->connection_->find(zxdg_output_manager_v1_interface.name)) {
    d->xdg_manager_ = d->connection_->bind(*manager, &zxdg_output_manager_v1_interface, 3);
  }
  for (const auto& g : d->connection_->globals()) {
    if (g.interface == wl_output_interface.name) d->add_output(g);
  }
  if (!d->connection_->roundtrip() || !d->connection_->roundtrip()) {
    return util::err("the Wayland display closed the connection");
  }
  d->publish();
  Connection::Hooks hooks;
  WaylandDisplays* self = d.get();
  hooks.on_wake = [self](Connection::Clock::time_point) { self->publish(); };
  hooks.on_global = [self](const Global& g) {
    if (g.interface == wl_output_interface.name) self->add_output(g);
  };
  hooks.on_global_remove = [self](std::uint32_t name) { self->remove_output(name); };
  d->connection_->start("qv-wl-outputs", std::move(hooks));
  return d;
}

WaylandDisplays::WaylandDisplays(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}

WaylandDisplays::~WaylandDisplays() {
  connection_->stop();
  outputs_.clear();
  if (xdg_manager_ != nullptr) zxdg_output_manager_v1_destroy(reinterpret_cast<zxdg_output_manager_v1*>(xdg_manager_));
}

void WaylandDisplays::add_output(const Global& global) {
  auto o = std::make_unique<Output>();
  o->owner = this;
  o->global = global.name;
  o->output = reinterpret_cast<wl_output*>(connection_->bind(global, &wl_output_interface, 3));
  wl_output_add_listener(o->output, &kOutputListener, o.get());
  if (xdg_manager_ != nullptr) {
    o->xdg = zxdg_output_manager_v1_get_xdg_output(reinterpret_cast<zxdg_output_manager_v1*>(xdg_manager_), o->output);
    zxdg_output_v1_add_listener(o->xdg, &kXdgOutputListener, o.get());
  }
  outputs_[global.name] = std::move(o);
}

void WaylandDisplays::remove_output(std::uint32_t name) {
  outputs_.erase(name);
  publish();
}

void WaylandDisplays::publish() {
  std::vector<Monitor> list;
  for (const auto& [name, o] : outputs_) {
    if (auto m = o->monitor()) list.push_back(std::move(*m));
  }
  std::lock_guard lock(mutex_);
  monitors_ = std::move(list);
}

util::Result<std::vector<Monitor>> WaylandDisplays::monitors() {
  std::lock_guard lock(mutex_);
  return monitors_;
}

util::Result<std::optional<Monitor>> WaylandDisplays::primary() { return std::optional<Monitor>{}; }

}  // namespace platform::wayland
