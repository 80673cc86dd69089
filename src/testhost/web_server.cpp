/*
 * Runs a libsoup HTTP and WebSocket server on a thread with its own GMainContext: start() spawns
 * the thread, which builds a Loop, binds the loopback socket and hands the bound port back through
 * a promise before running the main loop. Shared holds that context and Loop under a mutex, so any
 * thread can queue work onto the server thread with post(); post does nothing once the loop has
 * stopped. Loop keeps every connection in peers_ and every bridge socket in pages_. A periodic
 * sweep closes idle entries, and make_room frees a place when the connection cap is reached. Route
 * responses and bridge replies are made elsewhere and posted back.
 */
#include "testhost/web_server.hpp"

#include <libsoup/soup.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/random.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <future>
#include <map>
#include <mutex>

#include "testhost/serve.hpp"
#include "testhost/web_requests.hpp"

namespace testhost {
namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// Compact output (indent -1, non-ASCII kept as is); the replace handler substitutes bad UTF-8
// sequences instead of throwing.
std::string message_text(const Json& message) {
  // Invalid UTF-8 in a native text must not stop the reply.
  return message.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// 128 random bits as hex.
std::string new_token() {
  // getrandom may return fewer bytes than asked, so the loop resumes filling at `have` until all
  // 16 are set.
  unsigned char bytes[16];
  std::size_t have = 0;
  while (have < sizeof bytes) {
    ssize_t n = getrandom(bytes + have, sizeof bytes - have, 0);
    if (n > 0) have += std::size_t(n);
  }
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : bytes) {
    // High nibble first, so a byte 0xa7 gives "a7"; the 16 bytes give 32 lowercase hex characters.
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

// request_started stores each message's GSocket under this key, and bridge_opened reads it back
// after the upgrade.
constexpr const char* kPeerKey = "quorvel-peer";

// Boxes the callable so it can travel through a gpointer; the destroy notify frees it whether the
// source ran or was dropped.
struct Task {
  std::function<void()> run;
};

// Queues `run` on `context`, behind everything queued before it; dropped unrun when the
// context goes away first.
void attach(GMainContext* context, std::function<void()> run) {
  GSource* source = g_idle_source_new();
  // Raised from the idle default, so queued tasks take turns with socket events instead of waiting
  // until the context has nothing else to do.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer task) -> gboolean {
        static_cast<Task*>(task)->run();
        // Each task runs once; removing the source then triggers the destroy notify that deletes
        // the Task.
        return G_SOURCE_REMOVE;
      },
      new Task{std::move(run)}, [](gpointer task) { delete static_cast<Task*>(task); });
  // After attaching, the local reference is dropped, leaving the source's lifetime to the context.
  g_source_attach(source, context);
  g_source_unref(source);
}

}  // namespace

// What other threads reach: the server thread's context and loop, while it runs.
struct WebServer::Shared {
  // Guards context and loop; both are non-null only between a successful listen() and the end of
  // run(), set and cleared by the server thread.
  std::mutex mutex;
  GMainContext* context = nullptr;
  Loop* loop = nullptr;

  void post(std::function<void(Loop&)> task) {
    std::lock_guard lock(mutex);
    if (!context) return;
    // Attached while the lock is held, so the server thread cannot clear context between the check
    // and the attach.
    attach(context, [loop = loop, task = std::move(task)] { task(*loop); });
  }
};

// Everything on the server thread: the libsoup server, its connections and the bridge sockets.
class WebServer::Loop {
 public:
  // checks_ keeps references to the server's config, assets, limits and routes_, so routes must be
  // set before the Loop is built in start().
  Loop(WebServer& server, GMainContext* context)
      : s_(server), context_(context), main_loop_(g_main_loop_new(context, FALSE)),
        checks_(server.config_, server.assets_, server.limits_, server.routes_, server.token_) {}

  // alive_ is cleared first: every Watch shares it, so finished/disconnected handlers that fire
  // during teardown return without touching this Loop.
  ~Loop() {
    *alive_ = false;
    if (sweep_) {
      g_source_destroy(sweep_);
      g_source_unref(sweep_);
    }
    // Handlers are disconnected before the unref so that bridge_closed cannot run against a Loop
    // being destroyed.
    for (auto& [id, page] : pages_) {
      g_signal_handlers_disconnect_by_data(page.socket, this);
      g_object_unref(page.socket);
    }
    // Every connection ends at once, bridge sockets included (libsoup no longer knows those).
    for (auto& [socket, peer] : peers_) {
      g_socket_close(socket, nullptr);
      g_object_unref(socket);
    }
    peers_.clear();
    // Signals are disconnected first, so request_started and the bridge handler no longer reach
    // this Loop while the server shuts down.
    if (server_) {
      g_signal_handlers_disconnect_by_data(server_, this);
      soup_server_disconnect(server_);
      g_object_unref(server_);
    }
    g_main_loop_unref(main_loop_);
  }

  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  // The server and its handlers are set up before the socket is bound, so the first request
  // already meets request_started.
  util::Result<std::uint16_t> listen(std::uint16_t port) {
    server_ = SOUP_SERVER(g_object_new(SOUP_TYPE_SERVER, nullptr));
    // Frames as they are sent, without compression.
    soup_server_remove_websocket_extension(server_, SOUP_TYPE_WEBSOCKET_EXTENSION_DEFLATE);
    // Fires for every request on a connection, before its head is read; this is where connections
    // are counted and timed.
    g_signal_connect(server_, "request-started", G_CALLBACK(&Loop::request_started), this);
    // RequestChecks::answer leaves a valid handshake on this path unanswered, so this handler
    // completes the upgrade.
    soup_server_add_websocket_handler(server_, std::string(kBridgePath).c_str(), nullptr, nullptr,
                                      &Loop::bridge_opened, this, nullptr);
    auto bound = listen_socket(port);
    if (!bound) return util::err("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + bound.error());
    port_ = *bound;
    checks_.set_port(port_);

    // Sweeps every quarter of the shorter timeout, clamped to 10–1000 ms: with the defaults,
    // min(15000, 60000) = 15000, and 15000 / 4 = 3750 is clamped to 1000 ms, so a timed-out
    // connection lives at most about one second past its limit.
    const auto idle = std::min(s_.limits_.idle_timeout, s_.limits_.bridge_idle_timeout).count();
    sweep_ = g_timeout_source_new(static_cast<guint>(std::clamp<long long>(idle / 4, 10, 1000)));
    g_source_set_callback(
        sweep_,
        [](gpointer self) -> gboolean {
          static_cast<Loop*>(self)->sweep();
          return G_SOURCE_CONTINUE;
        },
        this, nullptr);
    g_source_attach(sweep_, context_);
    return port_;
  }

  // The listening socket, with room for every connection the server takes at once.
  util::Result<std::uint16_t> listen_socket(std::uint16_t port) {
    // Each step runs only if the one before succeeded (the && chain), so `error` holds the first
    // failure; `local` is set only when every step worked.
    GError* error = nullptr;
    GSocket* socket = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, &error);
    GSocketAddress* local = nullptr;
    if (socket) {
      GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
      GSocketAddress* address = g_inet_socket_address_new(loopback, port);
      // The backlog matches max_connections.
      g_socket_set_listen_backlog(socket, static_cast<gint>(s_.limits_.max_connections));
      if (g_socket_bind(socket, address, TRUE, &error) && g_socket_listen(socket, &error) &&
          soup_server_listen_socket(server_, socket, SoupServerListenOptions{}, &error))
        local = g_socket_get_local_address(socket, &error);
      g_object_unref(address);
      g_object_unref(loopback);
      g_object_unref(socket);
    }
    if (!local) {
      const std::string why = error ? error->message : "no address";
      g_clear_error(&error);
      return util::err(why);
    }
    // With port 0 the kernel picks the port; reading it back from the bound address gives the real
    // one.
    const std::uint16_t bound = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(local));
    g_object_unref(local);
    return bound;
  }

  // Blocks until quit(), which stop() queues through Shared::post.
  void run() { g_main_loop_run(main_loop_); }
  void quit() { g_main_loop_quit(main_loop_); }

  // An id whose page is gone is dropped silently, so replies to a closed page vanish.
  void send_to(std::uint64_t id, const std::string& text) {
    if (auto it = pages_.find(id); it != pages_.end()) send_text(it->second.socket, text);
  }

  // Every page opened with this label gets the text; none when no page matches.
  void send_to_window(const std::string& label, const std::string& text) {
    for (const auto& [id, page] : pages_)
      if (page.label == label) send_text(page.socket, text);
  }

 private:
  // Per-connection state read by sweep and make_room; an ended entry stays, marked closing, until
  // forget erases it.
  struct Peer {
    bool waiting = true;  // for a request head (between requests, or before the first)
    bool bridge = false;  // upgraded: ends with its bridge socket
    bool closing = false;  // ended here, not yet gone
    Clock::time_point since;  // of the wait for a head, or of the bridge page's last message
  };
  // `alive` is shared with the Loop and outlives it, so a handler that fires after the Loop is
  // gone sees false and returns.
  struct Watch {
    std::shared_ptr<bool> alive;
    Loop* loop;
    GSocket* socket;
  };
  // `socket` holds a reference released in bridge_closed or the destructor; `peer` is the TCP
  // socket's key into peers_.
  struct Page {
    SoupWebsocketConnection* socket;
    GSocket* peer;
    std::string label;
  };

  // Text for a socket that is closing or closed is dropped.
  static void send_text(SoupWebsocketConnection* socket, const std::string& text) {
    if (soup_websocket_connection_get_state(socket) != SOUP_WEBSOCKET_STATE_OPEN) return;
    GBytes* bytes = g_bytes_new(text.data(), text.size());
    soup_websocket_connection_send_message(socket, SOUP_WEBSOCKET_DATA_TEXT, bytes);
    g_bytes_unref(bytes);
  }

  // A connection's next request (its first one when the connection is new).
  static void request_started(SoupServer*, SoupServerMessage* msg, gpointer self) {
    auto& loop = *static_cast<Loop*>(self);
    GSocket* socket = soup_server_message_get_socket(msg);
    if (!socket) return;
    auto it = loop.peers_.find(socket);
    if (it == loop.peers_.end()) {
      // open_count ignores closing entries, so make_room ending one connection frees exactly one
      // place: at 64 open, one is ended, leaving 63 plus the newcomer.
      if (loop.open_count() >= loop.s_.limits_.max_connections && !loop.make_room()) {
        // A refused newcomer is shut down without being recorded in peers_.
        g_socket_shutdown(socket, TRUE, TRUE, nullptr);
        return;
      }
      // The map key holds its own reference to the socket, released by forget.
      it = loop.peers_.emplace(G_SOCKET(g_object_ref(socket)), Peer{}).first;
      g_socket_set_option(socket, IPPROTO_TCP, TCP_NODELAY, 1, nullptr);  // replies and events go out at once
    }
    // Reset on every request, so a keep-alive connection's head timer restarts with each request.
    it->second.waiting = true;
    it->second.since = Clock::now();
    // An upgraded message no longer knows its socket: the bridge finds it here.
    g_object_set_data(G_OBJECT(msg), kPeerKey, socket);
    g_signal_connect(msg, "got-headers", G_CALLBACK(&Loop::got_headers), self);
    // The message no longer knows its socket when it is told the connection ended.
    g_signal_connect_data(
        msg, "disconnected", G_CALLBACK(&Loop::disconnected), new Watch{loop.alive_, &loop, socket},
        [](gpointer watch, GClosure*) { delete static_cast<Watch*>(watch); }, GConnectFlags{});
    g_signal_connect_data(
        msg, "finished", G_CALLBACK(&Loop::finished), new Watch{loop.alive_, &loop, socket},
        [](gpointer watch, GClosure*) { delete static_cast<Watch*>(watch); }, GConnectFlags{});
  }

  // Answered: a kept connection now waits for its next request head.
  static void finished(SoupServerMessage*, gpointer data) {
    const auto& watch = *static_cast<Watch*>(data);
    if (!*watch.alive) return;
    auto& peers = watch.loop->peers_;
    // Bridge peers are timed by their pages' messages, and closing peers by nothing, so neither
    // restarts its head timer here.
    if (auto it = peers.find(watch.socket); it != peers.end() && !it->second.bridge && !it->second.closing) {
      it->second.waiting = true;
      it->second.since = Clock::now();
    }
  }

  static void got_headers(SoupServerMessage* msg, gpointer self) {
    auto& loop = *static_cast<Loop*>(self);
    GSocket* socket = soup_server_message_get_socket(msg);
    // The head is complete, so the idle sweep stops timing this connection until the request
    // finishes.
    if (auto it = loop.peers_.find(socket); it != loop.peers_.end()) it->second.waiting = false;
    // No request with a body is served: it is refused before libsoup reads the body, on the
    // connection taken over from libsoup, which then ends.
    if (announces_body(msg) && socket) {
      // forget drops the map's reference and the connection is taken from libsoup; this extra
      // reference keeps the socket alive for the send and close below.
      g_object_ref(socket);
      loop.forget(socket);
      GIOStream* stream = soup_server_message_steal_connection(msg);
      const std::string_view refusal = refusal_before_body();
      (void)g_socket_send(socket, refusal.data(), refusal.size(), nullptr, nullptr);
      // Shutting the write side first lets the client read the whole refusal followed by
      // end-of-stream.
      g_socket_shutdown(socket, FALSE, TRUE, nullptr);
      if (stream) g_object_unref(stream);
      g_socket_close(socket, nullptr);
      g_object_unref(socket);
      return;
    }
    loop.checks_.answer(msg);
    // A route is returned only for a request that answer() left unanswered.
    if (const shell::ResourceRoute* route = loop.checks_.left_to_route(msg)) loop.fetch(msg, *route);
  }

  // Holds the response back while the route makes it off this thread.
  void fetch(SoupServerMessage* msg, const shell::ResourceRoute& route) {
    // Without a fetch function, a route is answered 503 at once.
    if (!s_.fetch_) return checks_.respond(msg, shell::resource_status(503));
    // Paused so libsoup sends nothing yet, and referenced so the message outlives this call; the
    // posted task responds, unpauses and drops the reference on the server thread.
    soup_server_message_pause(msg);
    g_object_ref(msg);
    s_.fetch_(route, g_uri_get_path(soup_server_message_get_uri(msg)),
              [shared = s_.shared_, msg](shell::PageResource resource) {
                shared->post([msg, resource = std::move(resource)](Loop& loop) {
                  loop.checks_.respond(msg, resource);
                  soup_server_message_unpause(msg);
                  g_object_unref(msg);
                });
              });
  }

  static void disconnected(SoupServerMessage* msg, gpointer data) {
    const auto& watch = *static_cast<Watch*>(data);
    // An upgraded connection lives on as a bridge socket.
    if (!*watch.alive || soup_server_message_get_status(msg) == SOUP_STATUS_SWITCHING_PROTOCOLS) return;
    watch.loop->forget(watch.socket);
  }

  // Unknown sockets are ignored, so the same connection may be forgotten from more than one path.
  void forget(GSocket* socket) {
    auto it = peers_.find(socket);
    if (it == peers_.end()) return;
    g_object_unref(it->first);
    peers_.erase(it);
  }

  // Ends the connections that have waited too long for a request head, and bridge sockets
  // whose pages have sent nothing for too long.
  void sweep() {
    const auto now = Clock::now();
    // end() does not erase, so ending while iterating leaves the map intact; bridge peers never
    // wait for a head, so only the bridge timeout applies to them.
    for (auto& [socket, peer] : peers_) {
      if (peer.closing) continue;
      if ((peer.waiting && now - peer.since >= s_.limits_.idle_timeout) ||
          (peer.bridge && now - peer.since >= s_.limits_.bridge_idle_timeout))
        end(socket, peer);
    }
  }

  // Only shuts the socket down; the entry stays, marked closing, until forget removes it once the
  // connection's end is reported.
  void end(GSocket* socket, Peer& peer) {
    g_socket_shutdown(socket, TRUE, TRUE, nullptr);
    peer.closing = true;
    peer.waiting = false;
  }

  std::size_t open_count() const {
    return static_cast<std::size_t>(
        std::count_if(peers_.begin(), peers_.end(), [](const auto& p) { return !p.second.closing; }));
  }

  // Ends the connection that has waited longest for a request head, else the bridge socket
  // idle longest; false when every connection is busy with a request.
  bool make_room() {
    // Among entries that are not closing and match `wanted`, picks the earliest `since`; ties go
    // to the first in map order.
    auto oldest = [this](auto wanted) {
      auto best = peers_.end();
      for (auto it = peers_.begin(); it != peers_.end(); ++it)
        if (!it->second.closing && wanted(it->second) && (best == peers_.end() || it->second.since < best->second.since))
          best = it;
      return best;
    };
    // Connections busy in a request (neither waiting nor bridge) are never chosen.
    auto victim = oldest([](const Peer& p) { return p.waiting && !p.bridge; });
    if (victim == peers_.end()) victim = oldest([](const Peer& p) { return p.bridge; });
    if (victim == peers_.end()) return false;
    end(victim->first, victim->second);
    return true;
  }

  static void bridge_opened(SoupServer*, SoupServerMessage* msg, const char*, SoupWebsocketConnection* socket,
                            gpointer self) {
    auto& loop = *static_cast<Loop*>(self);
    // libsoup enforces the same message limit that bridge_message checks again.
    soup_websocket_connection_set_max_incoming_payload_size(socket, loop.s_.limits_.max_message);
    // The socket was stored on the message in request_started, because the upgraded message no
    // longer reports it.
    auto* peer = static_cast<GSocket*>(g_object_get_data(G_OBJECT(msg), kPeerKey));
    if (auto it = loop.peers_.find(peer); it != loop.peers_.end()) {
      // From here the connection is timed by bridge_idle_timeout, not by the head timeout.
      it->second.bridge = true;
      it->second.waiting = false;
      it->second.since = Clock::now();
    }
    // Ids start at 1 and only grow, so a reply posted for a closed page can never reach a newer
    // one.
    const std::uint64_t id = loop.next_id_++;
    loop.pages_[id] = Page{socket, peer, bridge_label(soup_server_message_get_uri(msg))};
    g_object_ref(socket);
    g_signal_connect(socket, "message", G_CALLBACK(&Loop::bridge_message), self);
    g_signal_connect(socket, "closed", G_CALLBACK(&Loop::bridge_closed), self);
  }

  static void bridge_message(SoupWebsocketConnection* socket, gint type, GBytes* message, gpointer self) {
    auto& loop = *static_cast<Loop*>(self);
    // Binary frames end the bridge with the unsupported-data close code.
    if (type != SOUP_WEBSOCKET_DATA_TEXT)
      return soup_websocket_connection_close(socket, SOUP_WEBSOCKET_CLOSE_UNSUPPORTED_DATA, nullptr);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(message, &size));
    if (size > loop.s_.limits_.max_message)
      return soup_websocket_connection_close(socket, SOUP_WEBSOCKET_CLOSE_TOO_BIG, nullptr);
    // Finds the page by socket; receiving a message refreshes the bridge peer's idle time.
    for (const auto& [id, page] : loop.pages_) {
      if (page.socket != socket) continue;
      if (auto it = loop.peers_.find(page.peer); it != loop.peers_.end()) it->second.since = Clock::now();
      return loop.deliver(id, page.label, std::string_view(data, size));
    }
  }

  // The upgraded HTTP message's disconnected handler skips forgetting, so the TCP peer entry is
  // removed here.
  static void bridge_closed(SoupWebsocketConnection* socket, gpointer self) {
    auto& loop = *static_cast<Loop*>(self);
    auto& pages = loop.pages_;
    for (auto it = pages.begin(); it != pages.end(); ++it) {
      if (it->second.socket != socket) continue;
      loop.forget(it->second.peer);
      pages.erase(it);
      g_signal_handlers_disconnect_by_data(socket, self);
      g_object_unref(socket);
      return;
    }
  }

  void deliver(std::uint64_t id, const std::string& label, std::string_view text) {
    // The weak_ptr lets a reply that arrives after the server is destroyed do nothing; each reply
    // goes only to the page that sent the message, by id.
    std::weak_ptr<Shared> shared = s_.shared_;
    auto send = [shared, id](Json message) {
      if (auto s = shared.lock())
        s->post([id, text = message_text(message)](Loop& loop) { loop.send_to(id, text); });
    };
    // Exceptions from the bridge are caught so the server thread keeps running.
    try {
      s_.bridge_.handle(label, text, send);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "[quorvel] web server: bridge failed: %s\n", e.what());
    } catch (...) {
      // A process exit of the simulated shell unwinds here; the host ends the process.
    }
  }

  WebServer& s_;
  GMainContext* context_;
  GMainLoop* main_loop_;
  RequestChecks checks_;
  SoupServer* server_ = nullptr;
  GSource* sweep_ = nullptr;
  std::uint16_t port_ = 0;
  std::map<GSocket*, Peer> peers_;     // every open connection, bridge sockets included
  std::map<std::uint64_t, Page> pages_;  // the bridge sockets
  std::uint64_t next_id_ = 1;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

WebServer::WebServer(const shell::AppConfig& config, const shell::Assets& assets, shell::Bridge& bridge,
                     WebServerLimits limits)
    : config_(config), assets_(assets), bridge_(bridge), limits_(limits), shared_(std::make_shared<Shared>()),
      token_(new_token()) {}

// stop() returns at once when the thread is not running, so destroying a server that never started
// does nothing.
WebServer::~WebServer() { stop(); }

util::Result<std::uint16_t> WebServer::start(std::uint16_t port) {
  // A second start while running is refused.
  if (thread_.joinable()) return util::err("the web server is already running");
  std::promise<util::Result<std::uint16_t>> listening;
  auto bound = listening.get_future();
  // `listening` is captured by reference; this is valid only because start() waits on the future
  // before returning.
  thread_ = std::thread([this, port, &listening] {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    {
      Loop loop(*this, context);
      auto result = loop.listen(port);
      const bool ok = result.ok();
      // Published only after a successful listen, so post() does nothing for a server that never
      // listened.
      if (ok) {
        std::lock_guard lock(shared_->mutex);
        shared_->context = context;
        shared_->loop = &loop;
      }
      listening.set_value(std::move(result));
      if (ok) loop.run();
      // Cleared under the lock before the Loop is destroyed at the end of the block, so nothing
      // posted afterwards can reach it.
      std::lock_guard lock(shared_->mutex);
      shared_->context = nullptr;
      shared_->loop = nullptr;
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  });
  auto result = bound.get();
  // On failure the thread has already set the result and is finishing, so joining it returns.
  if (!result) {
    thread_.join();
    return result;
  }
  port_ = *result;
  return result;
}

void WebServer::stop() {
  if (!thread_.joinable()) return;
  // Quits through the loop's own context; once joined, thread_ is no longer joinable, so a later
  // stop() does nothing.
  shared_->post([](Loop& loop) { loop.quit(); });
  thread_.join();
}

void WebServer::set_resources(std::vector<shell::ResourceRoute> routes, shell::ResourceFetch fetch) {
  routes_ = std::move(routes);
  fetch_ = std::move(fetch);
}

void WebServer::send_event(const std::string& label, std::string_view event, const nlohmann::ordered_json& payload) {
  // Serialised on the caller's thread; ordered_json keeps the keys in the order kind, event,
  // payload.
  std::string text = message_text(Json{{"kind", "event"}, {"event", event}, {"payload", payload}});
  shared_->post([label, text = std::move(text)](Loop& loop) { loop.send_to_window(label, text); });
}

util::Result<Serving> start_web_server(const ServeContext& context) {
  // These live until the process ends (the host exits with _Exit).
  static const shell::Assets assets(shell::embedded_assets());
  static shell::Bridge bridge(context.app, context.command);
  static WebServer server(context.app.config(), assets, bridge);
  server.set_resources(context.app.resources(), [&app = context.app](const shell::ResourceRoute& route, std::string path,
                                                                     std::function<void(shell::PageResource)> done) {
    // Each route response is made as an app task; a thrown std::exception leaves the 500 in place,
    // and `done` is called once either way.
    app.spawn_task([&app, serve = route.serve, path = std::move(path), done = std::move(done)] {
      shell::PageResource resource = shell::resource_status(500);
      try {
        resource = serve(app, path);
      } catch (const std::exception&) {
      }
      done(std::move(resource));
    });
  });
  auto port = server.start(context.port);
  if (!port) return util::err(port.error());
  // Installed only after a successful start, so events flow only to a running server.
  context.app.set_event_listener([](const std::string& label, const std::string& event, const Json& payload) {
    server.send_event(label, event, payload);
  });
  // The printed address carries the token.
  std::fprintf(stderr, "[quorvel] test host serving on http://127.0.0.1:%u/?token=%s\n", static_cast<unsigned>(*port),
               server.token().c_str());
  return Serving{*port, server.token()};
}

}  // namespace testhost
