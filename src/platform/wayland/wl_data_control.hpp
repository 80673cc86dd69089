#pragma once
// The data-control protocols: ext-data-control-v1 and its forerunner
// zwlr-data-control-unstable-v1 carry the same messages under the same opcodes, so one
// binding serves both; only the interfaces bound differ.
#include <cstdint>

struct wl_proxy;
struct wl_interface;

namespace platform::wayland {

struct DataControlProtocol {
  const char* manager_name;  // the global's interface name
  std::uint32_t max_version;
  const wl_interface* manager;
  const wl_interface* device;
  const wl_interface* source;
};

// The protocols a compositor may offer, the preferred one first.
const DataControlProtocol* data_control_protocols();
inline constexpr int kDataControlProtocolCount = 2;

namespace data_control {

// Listener tables: the event order of both protocols.
struct DeviceListener {
  void (*data_offer)(void* data, wl_proxy* device, wl_proxy* offer);
  void (*selection)(void* data, wl_proxy* device, wl_proxy* offer);  // offer may be null
  void (*finished)(void* data, wl_proxy* device);
  void (*primary_selection)(void* data, wl_proxy* device, wl_proxy* offer);
};
struct SourceListener {
  void (*send)(void* data, wl_proxy* source, const char* mime_type, std::int32_t fd);
  void (*cancelled)(void* data, wl_proxy* source);
};
struct OfferListener {
  void (*offer)(void* data, wl_proxy* offer, const char* mime_type);
};

wl_proxy* get_device(const DataControlProtocol& protocol, wl_proxy* manager, wl_proxy* seat);
wl_proxy* create_source(const DataControlProtocol& protocol, wl_proxy* manager);
void destroy_manager(wl_proxy* manager);

void listen_device(wl_proxy* device, const DeviceListener* listener, void* data);
void set_selection(wl_proxy* device, wl_proxy* source);  // null source: clear
void destroy_device(wl_proxy* device);

void listen_source(wl_proxy* source, const SourceListener* listener, void* data);
void offer(wl_proxy* source, const char* mime_type);
void destroy_source(wl_proxy* source);

void listen_offer(wl_proxy* offer, const OfferListener* listener, void* data);
void receive(wl_proxy* offer, const char* mime_type, int fd);
void destroy_offer(wl_proxy* offer);

}  // namespace data_control
}  // namespace platform::wayland
