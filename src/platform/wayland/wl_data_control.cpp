#include "platform/wayland/wl_data_control.hpp"

#include <wayland-client.h>

#include "ext-data-control-v1-client-protocol.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace platform::wayland {
namespace {

// Requests are sent by opcode on whichever protocol was bound; both number them alike.
static_assert(EXT_DATA_CONTROL_MANAGER_V1_CREATE_DATA_SOURCE == ZWLR_DATA_CONTROL_MANAGER_V1_CREATE_DATA_SOURCE);
static_assert(EXT_DATA_CONTROL_MANAGER_V1_GET_DATA_DEVICE == ZWLR_DATA_CONTROL_MANAGER_V1_GET_DATA_DEVICE);
static_assert(EXT_DATA_CONTROL_MANAGER_V1_DESTROY == ZWLR_DATA_CONTROL_MANAGER_V1_DESTROY);
static_assert(EXT_DATA_CONTROL_DEVICE_V1_SET_SELECTION == ZWLR_DATA_CONTROL_DEVICE_V1_SET_SELECTION);
static_assert(EXT_DATA_CONTROL_DEVICE_V1_DESTROY == ZWLR_DATA_CONTROL_DEVICE_V1_DESTROY);
static_assert(EXT_DATA_CONTROL_SOURCE_V1_OFFER == ZWLR_DATA_CONTROL_SOURCE_V1_OFFER);
static_assert(EXT_DATA_CONTROL_SOURCE_V1_DESTROY == ZWLR_DATA_CONTROL_SOURCE_V1_DESTROY);
static_assert(EXT_DATA_CONTROL_OFFER_V1_RECEIVE == ZWLR_DATA_CONTROL_OFFER_V1_RECEIVE);
static_assert(EXT_DATA_CONTROL_OFFER_V1_DESTROY == ZWLR_DATA_CONTROL_OFFER_V1_DESTROY);
static_assert(sizeof(data_control::DeviceListener) == sizeof(ext_data_control_device_v1_listener));
static_assert(sizeof(data_control::DeviceListener) == sizeof(zwlr_data_control_device_v1_listener));
static_assert(sizeof(data_control::SourceListener) == sizeof(ext_data_control_source_v1_listener));
static_assert(sizeof(data_control::OfferListener) == sizeof(ext_data_control_offer_v1_listener));

// wlr version 1 suffices: the program never uses the primary selection.
const DataControlProtocol kProtocols[kDataControlProtocolCount] = {
    {"ext_data_control_manager_v1", 1, &ext_data_control_manager_v1_interface,
     &ext_data_control_device_v1_interface, &ext_data_control_source_v1_interface},
    {"zwlr_data_control_manager_v1", 1, &zwlr_data_control_manager_v1_interface,
     &zwlr_data_control_device_v1_interface, &zwlr_data_control_source_v1_interface},
};

using Listener = void (**)(void);

}  // namespace

const DataControlProtocol* data_control_protocols() { return kProtocols; }

namespace data_control {

wl_proxy* get_device(const DataControlProtocol& protocol, wl_proxy* manager, wl_proxy* seat) {
  return wl_proxy_marshal_flags(manager, EXT_DATA_CONTROL_MANAGER_V1_GET_DATA_DEVICE, protocol.device,
                                wl_proxy_get_version(manager), 0, nullptr, seat);
}

wl_proxy* create_source(const DataControlProtocol& protocol, wl_proxy* manager) {
  return wl_proxy_marshal_flags(manager, EXT_DATA_CONTROL_MANAGER_V1_CREATE_DATA_SOURCE, protocol.source,
                                wl_proxy_get_version(manager), 0, nullptr);
}

void destroy_manager(wl_proxy* manager) {
  wl_proxy_marshal_flags(manager, EXT_DATA_CONTROL_MANAGER_V1_DESTROY, nullptr, wl_proxy_get_version(manager),
                         WL_MARSHAL_FLAG_DESTROY);
}

void listen_device(wl_proxy* device, const DeviceListener* listener, void* data) {
  wl_proxy_add_listener(device, reinterpret_cast<Listener>(const_cast<DeviceListener*>(listener)), data);
}

void set_selection(wl_proxy* device, wl_proxy* source) {
  wl_proxy_marshal_flags(device, EXT_DATA_CONTROL_DEVICE_V1_SET_SELECTION, nullptr, wl_proxy_get_version(device),
                         0, source);
}

void destroy_device(wl_proxy* device) {
  wl_proxy_marshal_flags(device, EXT_DATA_CONTROL_DEVICE_V1_DESTROY, nullptr, wl_proxy_get_version(device),
                         WL_MARSHAL_FLAG_DESTROY);
}

void listen_source(wl_proxy* source, const SourceListener* listener, void* data) {
  wl_proxy_add_listener(source, reinterpret_cast<Listener>(const_cast<SourceListener*>(listener)), data);
}

void offer(wl_proxy* source, const char* mime_type) {
  wl_proxy_marshal_flags(source, EXT_DATA_CONTROL_SOURCE_V1_OFFER, nullptr, wl_proxy_get_version(source), 0,
                         mime_type);
}

void destroy_source(wl_proxy* source) {
  wl_proxy_marshal_flags(source, EXT_DATA_CONTROL_SOURCE_V1_DESTROY, nullptr, wl_proxy_get_version(source),
                         WL_MARSHAL_FLAG_DESTROY);
}

void listen_offer(wl_proxy* offer, const OfferListener* listener, void* data) {
  wl_proxy_add_listener(offer, reinterpret_cast<Listener>(const_cast<OfferListener*>(listener)), data);
}

void receive(wl_proxy* offer, const char* mime_type, int fd) {
  wl_proxy_marshal_flags(offer, EXT_DATA_CONTROL_OFFER_V1_RECEIVE, nullptr, wl_proxy_get_version(offer), 0,
                         mime_type, fd);
}

void destroy_offer(wl_proxy* offer) {
  wl_proxy_marshal_flags(offer, EXT_DATA_CONTROL_OFFER_V1_DESTROY, nullptr, wl_proxy_get_version(offer),
                         WL_MARSHAL_FLAG_DESTROY);
}

}  // namespace data_control
}  // namespace platform::wayland
