#pragma once
// A connection of its own to the session bus for the desktop portals, with a thread of its own
// that receives their signals. Portal calls that answer through a Request object ("Response")
// are made synchronous here, with a time limit.
#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "util/result.hpp"

namespace platform::portal {

inline constexpr const char* PORTAL_NAME = "org.freedesktop.portal.Desktop";
inline constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";

// An owned GVariant reference.
struct VariantDeleter {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using Variant = std::unique_ptr<GVariant, VariantDeleter>;

using SignalHandler = std::function<void(GVariant* parameters)>;

// The string or object path under `key` of an a{sv} dictionary; empty when there is none.
std::string string_in(GVariant* dict, const char* key);

class PortalBus {
 public:
  // Connects to the session bus of DBUS_SESSION_BUS_ADDRESS.
  static util::Result<std::unique_ptr<PortalBus>> connect();
  ~PortalBus();
  PortalBus(const PortalBus&) = delete;
  PortalBus& operator=(const PortalBus&) = delete;

  // The portal interface's "version" property; none when the portal does not offer it.
  std::optional<std::uint32_t> version_of(const char* interface);

  // A plain method call on the portal object; the reply, or the D-Bus error text.
  util::Result<Variant> call(const char* interface, const char* method, GVariant* args,
                             const char* path = PORTAL_PATH);

  struct Response {
    std::uint32_t code = 2;  // 0 success, 1 cancelled by the user, 2 other
    Variant results;         // a{sv}
  };
  // A call whose answer comes as the Response of its Request object. `args` builds the
  // arguments around the handle token that the options must carry. Waits at most `limit`;
  // none when no answer came by then, and an answer that comes later goes to `late` (on the
  // bus thread) when one is given.
  util::Result<std::optional<Response>> request(const char* interface, const char* method,
                                                const std::function<GVariant*(const char* token)>& args,
                                                std::chrono::milliseconds limit,
                                                std::function<void(Response)> late = nullptr);

  // Subscribes to a signal of the portal; the handler runs on the bus thread. Returns an id
  // for unsubscribe().
  unsigned subscribe(const char* interface, const char* member, const char* path, SignalHandler handler);
  void unsubscribe(unsigned id);

  // A fresh token for a request or session handle.
  std::string new_token();

 private:
  PortalBus(GDBusConnection* connection);
  // Runs `task` on the bus thread and waits for it.
  void on_bus_thread(const std::function<void()>& task);

  GDBusConnection* connection_;
  GMainContext* context_;
  GMainLoop* loop_;
  std::string sender_;  // the unique name, as request paths spell it
  std::thread thread_;
  std::atomic<std::uint64_t> tokens_{0};
};

}  // namespace platform::portal
