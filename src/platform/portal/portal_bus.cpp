/*
 * Owns a private session-bus connection whose signals are dispatched by a GLib main loop running
 * on its own thread and main context. Plain calls run synchronously on the caller's thread, while
 * subscriptions are made on the bus thread through on_bus_thread so that their handlers are tied
 * to that context. request() turns a portal Request into a blocking call: it subscribes to the
 * Response signal at the predicted request path, makes the call, then waits on a shared Pending
 * record that the signal handler fills, or passes the answer to a late callback once the caller
 * has stopped waiting.
 */
#include "platform/portal/portal_bus.hpp"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>

namespace platform::portal {

namespace {

// Each synchronous bus call gives up after five seconds, whatever wait limit a request has.
constexpr int kCallTimeoutMs = 5000;
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";

// Takes ownership of the GError: it is freed after its message is copied, so callers must not use
// it afterwards; a null error gives a generic text.
std::string error_text(GError* error) {
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

// What the Response handler hands to the waiting caller.
struct Pending {
  // Guards response, late and subscription, since the handler writes from the bus thread while the
  // caller waits on another.
  std::mutex mutex;
  std::condition_variable done;
  std::optional<PortalBus::Response> response;
  // Set when the caller stopped waiting: the answer goes here, then the subscription ends.
  std::function<void(PortalBus::Response)> late;
  // Set only together with late, so the handler can end its own subscription after delivering the
  // answer.
  unsigned subscription = 0;
};

}  // namespace

// A missing key and a value of any type other than string or object path both give an empty
// string; the looked-up reference is released either way.
std::string string_in(GVariant* dict, const char* key) {
  GVariant* v = g_variant_lookup_value(dict, key, nullptr);
  if (!v) return "";
  std::string out;
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(v, G_VARIANT_TYPE_OBJECT_PATH))
    out = g_variant_get_string(v, nullptr);
  g_variant_unref(v);
  return out;
}

util::Result<std::unique_ptr<PortalBus>> PortalBus::connect() {
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!address) return util::err("no session bus: " + error_text(error));
  // A new connection built from the bus address rather than a shared one, so this object owns it
  // alone; the message-bus flag makes it register and receive a unique name.
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address,
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  if (!connection) return util::err("cannot connect to the session bus: " + error_text(error));
  // Keeps a lost bus connection from terminating the process.
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  return std::unique_ptr<PortalBus>(new PortalBus(connection));
}

PortalBus::PortalBus(GDBusConnection* connection)
    : connection_(connection), context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
  // ":1.42" is spelled "1_42" in request paths.
  std::string unique = g_dbus_connection_get_unique_name(connection_);
  if (!unique.empty() && unique[0] == ':') unique.erase(0, 1);
  std::replace(unique.begin(), unique.end(), '.', '_');
  sender_ = unique;
  thread_ = std::thread([this] {
    // Pushing the context as thread default makes signal subscriptions made on this thread deliver
    // through this loop.
    g_main_context_push_thread_default(context_);
    g_main_loop_run(loop_);
    g_main_context_pop_thread_default(context_);
  });
}

PortalBus::~PortalBus() {
  // The quit runs inside the loop: a quit sent before the thread has entered g_main_loop_run
  // would be undone by it, and the join would wait for ever.
  GSource* stop = g_idle_source_new();
  g_source_set_callback(
      stop,
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      loop_, nullptr);
  g_source_attach(stop, context_);
  g_source_unref(stop);
  // The loop and context are released only after the join, because the thread uses them until
  // g_main_loop_run returns.
  thread_.join();
  g_dbus_connection_close_sync(connection_, nullptr, nullptr);
  g_object_unref(connection_);
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

// Job lives in this stack frame; the callback can use it only because this call blocks until
// set_value. Called from the bus thread itself, g_main_context_invoke runs the task at once, so
// the wait does not deadlock.
void PortalBus::on_bus_thread(const std::function<void()>& task) {
  std::promise<void> ran;
  struct Job {
    const std::function<void()>* task;
    std::promise<void>* ran;
  } job{&task, &ran};
  g_main_context_invoke(
      context_,
      [](gpointer data) -> gboolean {
        auto* j = static_cast<Job*>(data);
        (*j->task)();
        j->ran->set_value();
        return G_SOURCE_REMOVE;
      },
      &job);
  ran.get_future().wait();
}

std::string PortalBus::new_token() {
  // A process id plus a counter that only increases; the atomic counter gives parallel callers
  // distinct tokens.
  return "quorvel" + std::to_string(getpid()) + "_" + std::to_string(++tokens_);
}

std::optional<std::uint32_t> PortalBus::version_of(const char* interface) {
  // The Properties.Get reply has type (v); a boxed value that is not a uint32 also gives none.
  auto reply = call("org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", interface, "version"));
  if (!reply) return std::nullopt;
  GVariant* boxed = nullptr;
  g_variant_get(reply->get(), "(v)", &boxed);
  std::optional<std::uint32_t> version;
  if (boxed && g_variant_is_of_type(boxed, G_VARIANT_TYPE_UINT32)) version = g_variant_get_uint32(boxed);
  if (boxed) g_variant_unref(boxed);
  return version;
}

util::Result<Variant> PortalBus::call(const char* interface, const char* method, GVariant* args, const char* path) {
  GError* error = nullptr;
  // The floating args value is consumed by the call; the reply is wrapped so it is unreferenced
  // with the Variant.
  GVariant* reply = g_dbus_connection_call_sync(connection_, PORTAL_NAME, path, interface, method, args, nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
  if (!reply) return util::err(error_text(error));
  return Variant(reply);
}

unsigned PortalBus::subscribe(const char* interface, const char* member, const char* path, SignalHandler handler) {
  unsigned id = 0;
  // The handler moves to the heap and belongs to GDBus from here on: the destroy notify deletes it
  // when the subscription ends.
  auto* owned = new SignalHandler(std::move(handler));
  on_bus_thread([&] {
    id = g_dbus_connection_signal_subscribe(
        connection_, PORTAL_NAME, interface, member, path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
           gpointer data) { (*static_cast<SignalHandler*>(data))(parameters); },
        owned, [](gpointer data) { delete static_cast<SignalHandler*>(data); });
  });
  return id;
}

void PortalBus::unsubscribe(unsigned id) {
  // Id 0 stands for no subscription and is ignored.
  if (id) g_dbus_connection_signal_unsubscribe(connection_, id);
}

util::Result<std::optional<PortalBus::Response>> PortalBus::request(
    const char* interface, const char* method, const std::function<GVariant*(const char* token)>& args,
    std::chrono::milliseconds limit, std::function<void(Response)> late) {
  const std::string token = new_token();
  // The portal places the Request object at a path built from our unique name and the handle
  // token, so it is known before the call. Example: sender "1_42" gives PORTAL_PATH +
  // "/request/1_42/" + token.
  const std::string path = std::string(PORTAL_PATH) + "/request/" + sender_ + "/" + token;
  // Shared with the handler, which outlives this call when the answer comes late.
  auto pending = std::make_shared<Pending>();
  // Subscribed before the call, so an answer that comes at once is not missed.
  const unsigned id = subscribe(kRequestInterface, "Response", path.c_str(), [this, pending](GVariant* parameters) {
    // A malformed Response is ignored, so the caller then runs into its time limit.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
    Response r;
    GVariant* results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &r.code, &results);
    r.results = Variant(results);
    std::unique_lock lock(pending->mutex);
    if (pending->late) {
      auto late_handler = std::move(pending->late);
      const unsigned own = pending->subscription;
      // The late handler runs outside the lock, and the subscription is ended from inside its own
      // handler.
      lock.unlock();
      late_handler(std::move(r));
      unsubscribe(own);
      return;
    }
    pending->response = std::move(r);
    pending->done.notify_all();
  });
  auto reply = call(interface, method, args(token.c_str()));
  if (!reply) {
    // A failed call creates no Request, so the subscription ends at once.
    unsubscribe(id);
    return util::err(reply.error());
  }
  std::unique_lock lock(pending->mutex);
  // The predicate covers an answer that arrived before the wait began and spurious wakeups.
  pending->done.wait_for(lock, limit, [&] { return pending->response.has_value(); });
  std::optional<Response> out = std::move(pending->response);
  // wait_for returns holding the lock the handler also takes, so an answer racing the time limit
  // lands either in out or in late, never between them; the subscription then stays alive for the
  // handler to end.
  if (!out && late) {
    pending->late = std::move(late);
    pending->subscription = id;
    return out;
  }
  lock.unlock();
  // Without late the subscription ends here, whether or not an answer came.
  unsubscribe(id);
  return out;
}

}  // namespace platform::portal
