#include "testhost/web_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "testhost/http_request.hpp"
#include "testhost/serve.hpp"
#include "testhost/websocket.hpp"

namespace testhost {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kBridgePath = "/__bridge";
constexpr std::size_t kReadChunk = 64 * 1024;
constexpr std::size_t kReadBudget = 4 * 1024 * 1024;  // per connection and round, so none starves the others
constexpr std::size_t kMaxLabel = 32;

bool valid_label(std::string_view label) {
  return !label.empty() && label.size() <= kMaxLabel &&
         std::all_of(label.begin(), label.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

std::string message_text(const Json& message) {
  // Invalid UTF-8 in a native text must not stop the reply.
  return message.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

// Output queued from any thread, and the labels of the WebSocket connections.
struct WebServer::Shared {
  std::mutex mutex;
  std::map<std::uint64_t, std::string> labels;               // open WebSocket connections
  std::map<std::uint64_t, std::vector<std::string>> outbox;  // frames waiting for the loop
  int wake_fd = -1;

  ~Shared() {
    if (wake_fd >= 0) ::close(wake_fd);
  }

  void queue(std::uint64_t id, std::string bytes) {
    {
      std::lock_guard lock(mutex);
      if (!labels.count(id)) return;  // the connection is gone
      outbox[id].push_back(std::move(bytes));
    }
    wake();
  }

  void wake() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_fd, &one, sizeof one);
  }
};

struct WebServer::Connection {
  enum class Kind { Http, WebSocket };
  std::uint64_t id = 0;
  int fd = -1;
  Kind kind = Kind::Http;
  std::string label;
  std::string in;
  std::string out;
  std::size_t out_pos = 0;
  std::string message;          // text message being reassembled from fragments
  bool in_message = false;
  bool closing = false;         // close after the output is written
  bool dead = false;
};

class WebServer::Loop {
 public:
  Loop(WebServer& server, int listen_fd) : s_(server), listen_fd_(listen_fd) {}
  ~Loop() {
    for (auto& c : conns_) ::close(c.fd);
    ::close(listen_fd_);
  }

  void run() {
    while (!stopping.load()) {
      std::vector<pollfd> fds;
      fds.push_back({listen_fd_, POLLIN, 0});
      fds.push_back({s_.shared_->wake_fd, POLLIN, 0});
      for (const auto& c : conns_) {
        short events = c.closing ? 0 : POLLIN;
        if (c.out_pos < c.out.size()) events |= POLLOUT;
        fds.push_back({c.fd, events, 0});
      }
      if (::poll(fds.data(), fds.size(), -1) < 0) {
        if (errno == EINTR) continue;
        std::fprintf(stderr, "[quorvel] web server: poll failed: %s\n", std::strerror(errno));
        return;
      }
      if (fds[1].revents & POLLIN) {
        std::uint64_t count;
        [[maybe_unused]] auto n = ::read(s_.shared_->wake_fd, &count, sizeof count);
      }
      take_outbox();
      for (std::size_t i = 0; i < conns_.size(); ++i) {
        const short ev = fds[i + 2].revents;
        Connection& c = conns_[i];
        if (ev & (POLLIN | POLLHUP | POLLERR)) read_from(c);
        if (!c.dead) write_to(c);
      }
      if (fds[0].revents & POLLIN) accept_all();
      sweep();
    }
  }

  std::atomic_bool stopping{false};

 private:
  void accept_all() {
    for (;;) {
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;
      if (conns_.size() >= s_.limits_.max_connections) {
        ::close(fd);
        continue;
      }
      const int on = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      Connection c;
      c.id = next_id_++;
      c.fd = fd;
      conns_.push_back(std::move(c));
    }
  }

  void take_outbox() {
    std::map<std::uint64_t, std::vector<std::string>> waiting;
    {
      std::lock_guard lock(s_.shared_->mutex);
      waiting.swap(s_.shared_->outbox);
    }
    for (auto& c : conns_) {
      auto it = waiting.find(c.id);
      if (it == waiting.end() || c.closing) continue;
      for (auto& bytes : it->second) c.out += bytes;
      if (c.out.size() - c.out_pos > s_.limits_.max_pending_output) c.dead = true;
    }
  }

  void read_from(Connection& c) {
    char buf[kReadChunk];
    for (std::size_t taken = 0; taken < kReadBudget;) {
      const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
      if (n > 0) {
        taken += static_cast<std::size_t>(n);
        c.in.append(buf, static_cast<std::size_t>(n));
        if (c.kind == Connection::Kind::Http) serve_http(c);
        else serve_frames(c);
        if (c.dead || c.closing) return;
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (n < 0 && errno == EINTR) continue;
      c.dead = true;  // peer closed, or a socket error
      return;
    }
  }

  void write_to(Connection& c) {
    while (c.out_pos < c.out.size()) {
      const ssize_t n = ::send(c.fd, c.out.data() + c.out_pos, c.out.size() - c.out_pos, MSG_NOSIGNAL);
      if (n > 0) {
        c.out_pos += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      c.dead = true;
      return;
    }
    if (c.out_pos == c.out.size()) {
      c.out.clear();
      c.out_pos = 0;
      if (c.closing) c.dead = true;
    } else if (c.out_pos > (std::size_t{1} << 20)) {
      c.out.erase(0, c.out_pos);
      c.out_pos = 0;
    }
  }

  void sweep() {
    auto gone = [](const Connection& c) { return c.dead; };
    std::vector<std::uint64_t> closed;
    for (auto& c : conns_) {
      if (!c.dead) continue;
      ::close(c.fd);
      closed.push_back(c.id);
    }
    if (closed.empty()) return;
    {
      std::lock_guard lock(s_.shared_->mutex);
      for (auto id : closed) {
        s_.shared_->labels.erase(id);
        s_.shared_->outbox.erase(id);
      }
    }
    conns_.erase(std::remove_if(conns_.begin(), conns_.end(), gone), conns_.end());
  }

  // HTTP.

  void respond(Connection& c, int status, std::string_view type, std::string_view body, bool head_only,
               const std::string& extra = {}) {
    std::string r = "HTTP/1.1 " + std::to_string(status) + " " + reason_phrase(status) + "\r\n";
    r += "Content-Type: " + std::string(type) + "\r\n";
    r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    r += "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n";
    r += "Content-Security-Policy: " + csp() + "\r\n";
    r += extra;
    r += c.closing ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
    if (!head_only) r.append(body);
    c.out += r;
  }

  void fail(Connection& c, int status, const std::string& extra = {}) {
    c.closing = true;
    const std::string text = std::string(reason_phrase(status)) + "\n";
    respond(c, status, "text/plain; charset=utf-8", text, false, extra);
  }

  std::string csp() {
    if (csp_.empty()) {
      csp_ = shell::content_security_policy(s_.config_, "http://127.0.0.1:" + std::to_string(s_.port_));
    }
    return csp_;
  }

  bool own_host(std::string_view host) const {
    const std::string port = std::to_string(s_.port_);
    return host == "127.0.0.1:" + port || host == "localhost:" + port;
  }

  void serve_http(Connection& c) {
    while (c.kind == Connection::Kind::Http && !c.closing) {
      const std::size_t end = c.in.find("\r\n\r\n");
      if (end == std::string::npos) {
        if (c.in.size() > s_.limits_.max_head) fail(c, 431);
        return;
      }
      if (end + 4 > s_.limits_.max_head) return fail(c, 431);
      const auto request = parse_head(std::string_view(c.in).substr(0, end + 2));
      c.in.erase(0, end + 4);
      if (!request) return fail(c, 400);
      handle_request(c, *request);
    }
  }

  void handle_request(Connection& c, const Request& r) {
    const std::string* host = r.header("host");
    if (!host || !own_host(*host)) return fail(c, 400);
    if (r.header("transfer-encoding") || (r.header("content-length") && *r.header("content-length") != "0"))
      return fail(c, 400);
    if (r.target.empty() || r.target.front() != '/') return fail(c, 400);
    const std::string_view path = std::string_view(r.target).substr(0, r.target.find_first_of("?#"));
    if (path == kBridgePath) return upgrade(c, r);
    if (r.method != "GET" && r.method != "HEAD") return fail(c, 405, "Allow: GET, HEAD\r\n");
    const std::string* connection = r.header("connection");
    if (r.version == "HTTP/1.0" || (connection && has_token(*connection, "close"))) c.closing = true;
    auto asset = s_.assets_.serve(r.target);
    if (!asset) {
      std::fprintf(stderr, "[quorvel] web server: %s\n", asset.error().c_str());
      return fail(c, 500);
    }
    respond(c, 200, asset->mime, asset->body, r.method == "HEAD");
  }

  void upgrade(Connection& c, const Request& r) {
    const std::string* upgrade = r.header("upgrade");
    const std::string* connection = r.header("connection");
    const std::string* key = r.header("sec-websocket-key");
    const std::string* version = r.header("sec-websocket-version");
    if (r.method != "GET" || !upgrade || lower(*upgrade) != "websocket" || !connection ||
        !has_token(*connection, "upgrade") || !key || key->size() != 24 || !version || *version != "13")
      return fail(c, 400);
    // A page of another site must not reach the bridge through the browser.
    if (const std::string* origin = r.header("origin")) {
      const std::string port = std::to_string(s_.port_);
      if (*origin != "http://127.0.0.1:" + port && *origin != "http://localhost:" + port) return fail(c, 403);
    }
    std::string label = query_value(r.target, "label");
    if (label.empty()) label = "main";
    if (!valid_label(label)) return fail(c, 400);

    c.out += "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
             "Sec-WebSocket-Accept: " + websocket_accept(*key) + "\r\n\r\n";
    c.kind = Connection::Kind::WebSocket;
    c.label = label;
    {
      std::lock_guard lock(s_.shared_->mutex);
      s_.shared_->labels[c.id] = label;
    }
    serve_frames(c);
  }

  // WebSocket.

  void close_with(Connection& c, std::uint16_t code) {
    c.out += close_frame(code);
    c.closing = true;
  }

  void serve_frames(Connection& c) {
    while (!c.closing && !c.dead) {
      Frame f;
      switch (take_frame(c.in, c.message.size(), s_.limits_.max_message, f)) {
        case FrameStatus::Incomplete: return;
        case FrameStatus::ProtocolError: return close_with(c, kProtocolError);
        case FrameStatus::TooBig: return close_with(c, kTooBig);
        case FrameStatus::Ready: break;
      }
      const bool fin = f.fin;
      const unsigned char opcode = f.opcode;
      std::string& payload = f.payload;

      switch (opcode) {
        case kText:
        case kContinuation:
          if ((opcode == kText) == c.in_message) return close_with(c, kProtocolError);
          c.message += payload;
          c.in_message = !fin;
          if (fin) {
            std::string text;
            text.swap(c.message);
            deliver(c, text);
          }
          break;
        case kBinary:
          return close_with(c, kUnsupportedData);
        case kPing:
          c.out += frame(kPong, payload);
          break;
        case kPong:
          break;
        case kClose: {
          std::uint16_t code = kNormal;
          if (payload.size() >= 2)
            code = static_cast<std::uint16_t>((static_cast<unsigned char>(payload[0]) << 8) |
                                              static_cast<unsigned char>(payload[1]));
          return close_with(c, code);
        }
        default:
          return close_with(c, kProtocolError);
      }
    }
  }

  void deliver(Connection& c, const std::string& text) {
    std::weak_ptr<Shared> shared = s_.shared_;
    const std::uint64_t id = c.id;
    auto send = [shared, id](Json message) {
      if (auto s = shared.lock()) s->queue(id, frame(kText, message_text(message)));
    };
    try {
      s_.bridge_.handle(c.label, text, send);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "[quorvel] web server: bridge failed: %s\n", e.what());
    } catch (...) {
      // A process exit of the simulated shell unwinds here; the host ends the process.
    }
  }

  WebServer& s_;
  int listen_fd_;
  std::vector<Connection> conns_;
  std::uint64_t next_id_ = 1;
  std::string csp_;
};

WebServer::WebServer(const shell::AppConfig& config, const shell::Assets& assets, shell::Bridge& bridge,
                     WebServerLimits limits)
    : config_(config), assets_(assets), bridge_(bridge), limits_(limits), shared_(std::make_shared<Shared>()) {}

WebServer::~WebServer() { stop(); }

util::Result<std::uint16_t> WebServer::start(std::uint16_t port) {
  if (loop_) return util::err("the web server is already running");
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return util::err(std::string("socket: ") + std::strerror(errno));
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0 || ::listen(fd, 64) < 0) {
    const std::string error = std::strerror(errno);
    ::close(fd);
    return util::err("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + error);
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  shared_->wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (shared_->wake_fd < 0) {
    ::close(fd);
    return util::err(std::string("eventfd: ") + std::strerror(errno));
  }
  loop_ = std::make_unique<Loop>(*this, fd);
  thread_ = std::thread([this] { loop_->run(); });
  return port_;
}

void WebServer::stop() {
  if (!loop_) return;
  loop_->stopping = true;
  shared_->wake();
  if (thread_.joinable()) thread_.join();
  loop_.reset();
  std::lock_guard lock(shared_->mutex);
  shared_->labels.clear();
  shared_->outbox.clear();
}

void WebServer::send_event(const std::string& label, std::string_view event, const nlohmann::ordered_json& payload) {
  const std::string bytes =
      frame(kText, message_text(Json{{"kind", "event"}, {"event", event}, {"payload", payload}}));
  {
    std::lock_guard lock(shared_->mutex);
    bool any = false;
    for (const auto& [id, l] : shared_->labels) {
      if (l != label) continue;
      shared_->outbox[id].push_back(bytes);
      any = true;
    }
    if (!any) return;
  }
  shared_->wake();
}

util::Result<void> start_web_server(const ServeContext& context) {
  // These live until the process ends (the host exits with _Exit).
  static const shell::Assets assets(shell::embedded_assets());
  static shell::Bridge bridge(context.app, context.command);
  static WebServer server(context.app.config(), assets, bridge);
  auto port = server.start(context.port);
  if (!port) return util::err(port.error());
  context.app.set_event_listener([](const std::string& label, const std::string& event, const Json& payload) {
    server.send_event(label, event, payload);
  });
  std::fprintf(stderr, "[quorvel] test host serving on http://127.0.0.1:%u/\n", static_cast<unsigned>(*port));
  return {};
}

}  // namespace testhost
