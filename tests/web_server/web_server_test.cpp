/*
 * Drives the test host's HTTP and WebSocket server through a raw socket client. It covers the
 * embedded files served for any path that is not a file, a resource route answered on another
 * thread, refusals that close the connection, and the token, origin and label checks of the bridge
 * handshake. It also covers invoke replies and events tied to the connection's window label, frame
 * limits with their close codes, and the room made when connections are full or idle. Client keeps
 * unread bytes in a buffer, so responses or frames that arrive together are taken off one at a
 * time. WebServerTest may call start again to replace the server with new limits.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <optional>
#include <string>
#include <vector>

#include "config/app_context.hpp"
#include "platform/sim/manual_clock.hpp"
#include "shell/sim/sim_app.hpp"
#include "testhost/web_server.hpp"

namespace {

using shell::Json;
using namespace std::chrono_literals;

// A plain socket client. Reads give up after a minute, so a fault fails instead of hanging.
class Client {
 public:
  explicit Client(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The descriptor is kept even when connect fails, so the destructor still closes it. Later
    // sends then just stop, and reads fail.
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~Client() { ::close(fd_); }
  bool connected() const { return connected_; }

  void send(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      // MSG_NOSIGNAL keeps a write to a connection the server already closed from raising SIGPIPE
      // and ending the test process. A failed send simply stops, leaving the outcome to the reads.
      const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }

  // Reads until `enough` holds for the bytes read so far, the peer closes, or time runs out.
  template <class Pred>
  bool read_until(Pred enough) {
    // One 60 s deadline covers the whole call. The time left is recomputed before each poll, so a
    // trickle of bytes cannot stretch it.
    const auto limit = std::chrono::steady_clock::now() + 60s;
    while (!enough(buf_)) {
      pollfd p{fd_, POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now());
      // On a poll timeout or error, the bytes read so far stay in buf_ for a later call.
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      char chunk[65536];
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      // On end of stream or error, the predicate gets one last look at what is buffered. A
      // response followed at once by a close still counts as complete.
      if (n <= 0) {
        closed_ = true;
        return enough(buf_);
      }
      buf_.append(chunk, static_cast<std::size_t>(n));
    }
    return true;
  }

  // One HTTP response (head and Content-Length body), taken off the buffer.
  std::optional<std::string> response(bool head_only = false) {
    // The predicate sets `total` every time it runs, so after a successful read it holds the size
    // of the first response. Content-Length is honoured only inside the head. For example, a head
    // whose blank line starts at 96 with a length of 10 gives total = 96 + 4 + 10 = 110, or 100
    // for a HEAD.
    std::size_t total = 0;
    auto complete = [&](const std::string& b) {
      const auto end = b.find("\r\n\r\n");
      if (end == std::string::npos) return false;
      std::size_t length = 0;
      const auto at = b.find("Content-Length: ");
      // The offset 16 is the length of "Content-Length: ". stoul reads digits up to the CR that
      // ends the line.
      if (at != std::string::npos && at < end) length = std::stoul(b.substr(at + 16));
      total = end + 4 + (head_only ? 0 : length);
      return b.size() >= total;
    };
    if (!read_until(complete)) return std::nullopt;
    std::string r = buf_.substr(0, total);
    buf_.erase(0, total);
    return r;
  }

  // One server frame: opcode and payload.
  std::optional<std::pair<int, std::string>> frame() {
    // Server frames carry no mask key, so the head is 2, 4 or 10 bytes. A 7-bit length of 126
    // takes the next two bytes big-endian and 127 takes the next eight. For example, 126 followed
    // by 0x01 0x00 gives len 256, header 4, and the frame is complete at 260 bytes.
    std::size_t header = 0;
    std::uint64_t len = 0;
    auto complete = [&](const std::string& b) {
      if (b.size() < 2) return false;
      len = static_cast<unsigned char>(b[1]) & 0x7F;
      header = 2;
      if (len == 126) {
        if (b.size() < 4) return false;
        len = (static_cast<unsigned char>(b[2]) << 8) | static_cast<unsigned char>(b[3]);
        header = 4;
      } else if (len == 127) {
        if (b.size() < 10) return false;
        len = 0;
        for (int i = 0; i < 8; ++i) len = (len << 8) | static_cast<unsigned char>(b[2 + i]);
        header = 10;
      }
      return b.size() >= header + len;
    };
    if (!read_until(complete)) return std::nullopt;
    // Only the low four bits are kept. The FIN bit is ignored, so a fragment is returned like a
    // whole frame.
    const int opcode = static_cast<unsigned char>(buf_[0]) & 0x0F;
    std::string payload = buf_.substr(header, len);
    buf_.erase(0, header + len);
    return std::make_pair(opcode, payload);
  }

  std::optional<Json> message() {
    auto f = frame();
    // Only text frames (opcode 1) are parsed. Any other frame, a close for instance, is still
    // taken off the buffer and yields nullopt.
    if (!f || f->first != 1) return std::nullopt;
    return Json::parse(f->second);
  }

  // Reads until the peer closes or the 60 s deadline passes. Received bytes stay in buf_, so a
  // frame() call afterwards shows whether the server sent anything before closing.
  bool closed_by_peer() {
    read_until([](const std::string&) { return false; });
    return closed_;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
  std::string buf_;
};

// A client frame, masked as browsers send them.
std::string client_frame(int opcode, const std::string& payload, bool fin = true, bool masked = true) {
  // The first byte is the FIN bit plus opcode. The second is the mask bit plus a length in the
  // 7-bit, 126 + 16-bit or 127 + 64-bit form. Then come the fixed mask key and the payload XORed
  // with mask[i % 4]; a 300-byte payload, for example, gets 126 then 0x01 0x2C. The fin and masked
  // flags let tests build fragments and malformed frames.
  std::string out;
  out.push_back(static_cast<char>((fin ? 0x80 : 0) | opcode));
  const unsigned char mask_bit = masked ? 0x80 : 0;
  const std::uint64_t n = payload.size();
  if (n < 126) {
    out.push_back(static_cast<char>(mask_bit | n));
  } else if (n <= 0xFFFF) {
    out.push_back(static_cast<char>(mask_bit | 126));
    out.push_back(static_cast<char>(n >> 8));
    out.push_back(static_cast<char>(n & 0xFF));
  } else {
    out.push_back(static_cast<char>(mask_bit | 127));
    for (int i = 7; i >= 0; --i) out.push_back(static_cast<char>((n >> (i * 8)) & 0xFF));
  }
  const unsigned char mask[4] = {0x12, 0x34, 0x56, 0x78};
  if (masked) out.append(reinterpret_cast<const char*>(mask), 4);
  for (std::size_t i = 0; i < payload.size(); ++i)
    out.push_back(masked ? static_cast<char>(payload[i] ^ mask[i % 4]) : payload[i]);
  return out;
}

std::string text_frame(const Json& message) { return client_frame(1, message.dump()); }

Json invoke(int id, const std::string& cmd, Json args = Json::object()) {
  return Json{{"kind", "invoke"}, {"id", id}, {"cmd", cmd}, {"args", std::move(args)}};
}

class WebServerTest : public ::testing::Test {
 protected:
  // The fixture always starts a server with default limits. Subclasses and tests that need other
  // settings call start again.
  WebServerTest() { start({}); }

  void start(testhost::WebServerLimits limits) {
    // The old server goes first, so two servers never coexist. The listener is set again each time
    // but reads server_ when called, so events always reach the current server.
    server_.reset();
    server_ = std::make_unique<testhost::WebServer>(app_.config(), assets_, bridge_, limits);
    server_->set_resources(routes_, fetch_);
    // Port 0 lets the system choose a free port. The port it answers is the one every Client
    // connects to.
    auto port = server_->start(0);
    ASSERT_TRUE(port.ok()) << port.error();
    port_ = *port;
    app_.set_event_listener([this](const std::string& label, const std::string& event, const Json& payload) {
      server_->send_event(label, event, payload);
    });
  }

  // The listener captures `this` and uses server_. Clearing it before the members are destroyed
  // keeps app events from reaching a fixture being torn down.
  ~WebServerTest() override { app_.set_event_listener(nullptr); }

  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

  // Each call uses a fresh connection. `extra` header lines go before the blank line, and a HEAD
  // response is read without a body. An empty string comes back when no full response arrives, so
  // prefix checks fail instead of throwing.
  std::string get(const std::string& target, const std::string& method = "GET", const std::string& extra = "") {
    Client c(port_);
    c.send(method + " " + target + " HTTP/1.1\r\nHost: " + host() + "\r\n" + extra + "\r\n");
    return c.response(method == "HEAD").value_or("");
  }

  // A WebSocket connection for `label`, past the handshake.
  std::unique_ptr<Client> socket(const std::string& query = "?label=main", const std::string& extra = "") {
    auto c = std::make_unique<Client>(port_);
    // The token is joined with "?" or "&" depending on whether a query was given. The Connection
    // header lists Upgrade after another token, so the server must find it inside a list. The 101
    // response is read head-only, leaving any frames that follow in the buffer.
    c->send("GET /__bridge" + query + (query.empty() ? "?" : "&") + "token=" + server_->token() +
            " HTTP/1.1\r\nHost: " + host() +
            "\r\nUpgrade: websocket\r\nConnection: keep-alive, Upgrade\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" + extra + "\r\n");
    auto head = c->response(true);
    EXPECT_TRUE(head && head->starts_with("HTTP/1.1 101")) << head.value_or("no answer");
    // The answer to the key of RFC 6455's example.
    EXPECT_NE(head.value_or("").find("\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"), std::string::npos);
    return c;
  }

  static shell::AppConfig config() {
    auto r = config::build_app_context();
    EXPECT_TRUE(r.ok());
    return r.value();
  }

  platform::sim::ManualClock clock_;
  // app_ is built from clock_, which is declared before it and so constructed first.
  shell::sim::SimApp app_{config(), platform::Platform{}, clock_};
  shell::Assets assets_{shell::embedded_assets()};
  std::vector<shell::Invocation> calls_;
  // Commands answer with the window and arguments they saw.
  shell::Bridge bridge_{app_, [](shell::App&, shell::Invocation call) {
                          // Every command answers with the window, command and arguments it saw.
                          // Tests use this to check which window a connection was treated as.
                          call.respond(Json{{"window", call.window}, {"command", call.command}, {"args", call.args}});
                        }};
  std::vector<shell::ResourceRoute> routes_;
  shell::ResourceFetch fetch_;
  std::unique_ptr<testhost::WebServer> server_;
  std::uint16_t port_ = 0;
};

TEST_F(WebServerTest, ServesTheEmbeddedFilesWithTheServingRule) {
  const auto index = assets_.serve("/index.html");
  ASSERT_TRUE(index.ok());
  // Every target here, whether a known page, a path with a query, index.html or a missing file,
  // must return the body of /index.html. It must also carry the HTML type and the content security
  // policy.
  for (const std::string target : {"/", "/popup", "/notch?x=1", "/index.html", "/no/such/file"}) {
    const std::string r = get(target);
    ASSERT_TRUE(r.starts_with("HTTP/1.1 200 OK\r\n")) << target << ": " << r.substr(0, 60);
    EXPECT_NE(r.find("Content-Type: text/html"), std::string::npos) << target;
    EXPECT_NE(r.find("Content-Security-Policy: default-src 'self'"), std::string::npos) << target;
    EXPECT_TRUE(r.ends_with("\r\n\r\n" + index->body)) << target;
  }
}

// A route that knows one picture; its responses are made on a thread of their own.
class WebServerRouteTest : public WebServerTest {
 protected:
  WebServerRouteTest() {
    // The route knows only /clip-image/5 and answers 404 for any other path under its prefix.
    routes_ = {{"/clip-image/", [](shell::App&, std::string_view path) {
                  if (path != "/clip-image/5") return shell::resource_status(404);
                  return shell::PageResource{200, "image/png", std::string("\x89PNG\r\n\x1a\n-picture", 16)};
                }}};
    fetch_ = [this](const shell::ResourceRoute& route, std::string path, std::function<void(shell::PageResource)> done) {
      // Each response is made on a detached thread with a copy of the route's handler. The server
      // therefore has to accept `done` being called from another thread after fetch_ has returned.
      std::thread([this, serve = route.serve, path, done] { done(serve(app_, path)); }).detach();
    };
    // The base constructor already started a server without routes. Starting again after routes_
    // and fetch_ are set hands them to the new one.
    start({});
  }
};

TEST_F(WebServerRouteTest, PathsOfARouteAreAnsweredByIt) {
  const auto index = assets_.serve("/index.html");
  ASSERT_TRUE(index.ok());
  struct Case {
    const char* target;
    const char* status;
    std::string body;
    const char* type;
  };
  const Case cases[] = {
      {"/clip-image/5", "200", std::string("\x89PNG\r\n\x1a\n-picture", 16), "image/png"},
      {"/clip-image/5?v=1", "200", std::string("\x89PNG\r\n\x1a\n-picture", 16), "image/png"},
      {"/clip-image/6", "404", "Not Found\n", "text/plain"},
      // Not under the route: the front end's files answer. Dot segments are resolved first,
      // so the route never sees "..".
      {"/clip-images/5", "200", index->body, "text/html"},
      {"/clip-image/../index.html", "200", index->body, "text/html"},
  };
  for (const auto& c : cases) {
    const std::string r = get(c.target);
    EXPECT_TRUE(r.starts_with(std::string("HTTP/1.1 ") + c.status)) << c.target << ": " << r.substr(0, 40);
    EXPECT_NE(r.find(std::string("Content-Type: ") + c.type), std::string::npos) << c.target;
    EXPECT_NE(r.find("X-Content-Type-Options: nosniff"), std::string::npos) << c.target;
    EXPECT_TRUE(r.ends_with("\r\n\r\n" + c.body)) << c.target;
  }
}

TEST_F(WebServerTest, HeadAnswersTheLengthWithoutABody) {
  const auto index = assets_.serve("/");
  // /settings is not a file, so the HEAD's Content-Length is that of the index body, and nothing
  // follows the blank line.
  const std::string r = get("/settings", "HEAD");
  EXPECT_NE(r.find("Content-Length: " + std::to_string(index->body.size()) + "\r\n"), std::string::npos);
  EXPECT_TRUE(r.ends_with("\r\n\r\n"));
}

TEST_F(WebServerTest, RefusesWhatItDoesNotServe) {
  struct Case {
    const char* what;
    std::string request;
    const char* status;
    const char* version = "HTTP/1.1 ";
  };
  // Host lines are checked for the name as well as the port: a foreign name is refused even when
  // it carries the server's own port.
  const std::string h = "Host: " + host() + "\r\n";
  const std::vector<Case> cases = {
      {"a POST", "POST / HTTP/1.1\r\n" + h + "Content-Length: 0\r\n\r\n", "405"},
      {"a foreign host", "GET / HTTP/1.1\r\nHost: example.com\r\n\r\n", "400"},
      {"a rebound name", "GET / HTTP/1.1\r\nHost: attacker.test:" + std::to_string(port_) + "\r\n\r\n", "400"},
      {"no host", "GET / HTTP/1.1\r\n\r\n", "400"},
      {"a request body", "GET / HTTP/1.1\r\n" + h + "Content-Length: 4\r\n\r\n", "413"},
      {"a chunked body", "GET / HTTP/1.1\r\n" + h + "Transfer-Encoding: chunked\r\n\r\n", "413"},
      {"a body of a GiB", "POST / HTTP/1.1\r\n" + h + "Content-Length: 1073741824\r\n\r\n", "413"},
      {"an absolute target", "GET http://127.0.0.1/ HTTP/1.1\r\n" + h + "\r\n", "400"},
      // Without a version in the request line the answer is an HTTP/1.0 one.
      {"a broken request line", "GET /\r\n" + h + "\r\n", "400", "HTTP/1.0 "},
      {"an oversized head", "GET / HTTP/1.1\r\n" + h + "X-Fill: " + std::string(20000, 'a') + "\r\n\r\n", "431"},
      {"a bridge call without upgrade", "GET /__bridge HTTP/1.1\r\n" + h + "\r\n", "400"},
  };
  // Each case runs on a fresh connection. After the refusal the server must also close that
  // connection.
  for (const auto& c : cases) {
    Client client(port_);
    client.send(c.request);
    const auto r = client.response();
    ASSERT_TRUE(r) << c.what;
    EXPECT_TRUE(r->starts_with(std::string(c.version) + c.status)) << c.what << ": " << r->substr(0, 40);
    EXPECT_TRUE(client.closed_by_peer()) << c.what;
  }
}

TEST_F(WebServerTest, KeepsTheConnectionForTheNextRequest) {
  Client c(port_);
  const std::string req = "GET / HTTP/1.1\r\nHost: localhost:" + std::to_string(port_) + "\r\n\r\n";
  // Two requests in one send must both be answered, and a third sent later on the same connection
  // too. The connection stays open, and requests that arrive together are read one after another.
  // The Host here is localhost with the port, which is accepted.
  c.send(req + req);
  EXPECT_TRUE(c.response().has_value());
  EXPECT_TRUE(c.response().has_value());
  c.send(req);
  EXPECT_TRUE(c.response().has_value());
}

TEST_F(WebServerTest, HandshakeRefusalsLeaveNoSocket) {
  struct Case {
    const char* what;
    std::string query;
    std::string extra;
    const char* status;
  };
  const std::string port = std::to_string(port_);
  const std::string token = "&token=" + server_->token();
  const std::string own_origin = "Origin: http://127.0.0.1:" + port + "\r\n";
  // The token is required even from the server's own origin. A same-length wrong token and one
  // missing its first character are both refused. With the right token, an Origin of another host
  // or another port is still refused. A label with a space or of 33 characters is a 400 instead.
  const std::vector<Case> cases = {
      {"no token", "?label=main", "", "403"},
      {"no token, the server's own origin", "?label=main", own_origin, "403"},
      {"a wrong token", "?label=main&token=" + std::string(server_->token().size(), '0'), own_origin, "403"},
      {"a part of the token", "?label=main&token=" + server_->token().substr(1), "", "403"},
      {"another site's page with the token", "?label=main" + token, "Origin: http://evil.test\r\n", "403"},
      {"another port's page with the token", "?label=main" + token, "Origin: http://127.0.0.1:1\r\n", "403"},
      {"a label with other signs", "?label=ma%20in" + token, "", "400"},
      {"an overlong label", "?label=" + std::string(33, 'a') + token, "", "400"},
  };
  for (const auto& c : cases) {
    Client client(port_);
    client.send("GET /__bridge" + c.query + " HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                "Sec-WebSocket-Version: 13\r\n" + c.extra + "\r\n");
    const auto r = client.response();
    ASSERT_TRUE(r) << c.what;
    EXPECT_TRUE(r->starts_with(std::string("HTTP/1.1 ") + c.status)) << c.what << ": " << r->substr(0, 40);
  }
  // After the refusals, a handshake with the token and a localhost origin on the server's port
  // still works, and its call is answered as window "popup".
  auto own = socket("?label=popup", "Origin: http://localhost:" + port + "\r\n");
  own->send(text_frame(invoke(1, "get_clips")));
  EXPECT_EQ((*own->message())["value"]["window"], "popup");
}

TEST_F(WebServerTest, InvokeIsAnsweredAsTheConnectionsWindow) {
  auto main = socket("?label=main");
  // With an empty query the request carries only the token, and its call is answered as window
  // "main".
  auto bare = socket("");
  main->send(text_frame(invoke(4, "delete_clip", {{"id", 9}})));
  bare->send(text_frame(invoke(5, "get_clips")));
  const auto reply = main->message();
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, (Json{{"kind", "reply"},
                          {"id", 4},
                          {"ok", true},
                          {"value", {{"window", "main"}, {"command", "delete_clip"}, {"args", {{"id", 9}}}}}}));
  EXPECT_EQ((*bare->message())["value"]["window"], "main");
}

TEST_F(WebServerTest, ShellOperationsAreCheckedForTheConnectionsWindow) {
  auto notch = socket("?label=notch");
  auto popup = socket("?label=popup");
  // notch may not show main, and popup's file URL is out of the opener's scope. Both are answered
  // with ok false, and the opener is never called.
  notch->send(text_frame(invoke(1, "plugin:window|show", {{"label", "main"}})));
  popup->send(text_frame(invoke(1, "plugin:opener|open_url", {{"url", "file:///etc/passwd"}})));
  const auto refused = notch->message();
  ASSERT_TRUE(refused);
  EXPECT_EQ((*refused)["ok"], false);
  const auto out_of_scope = popup->message();
  ASSERT_TRUE(out_of_scope);
  EXPECT_EQ((*out_of_scope)["ok"], false);
  EXPECT_TRUE(app_.opener_calls().empty());
}

TEST_F(WebServerTest, EventsReachOnlyTheirWindowsAndPageEmitsReachEveryWindow) {
  ASSERT_TRUE(app_.create_window(config::notch_window_config(250)).ok());
  for (const auto& w : app_.config().windows) ASSERT_TRUE(app_.create_window(w).ok());
  auto popup = socket("?label=popup");
  auto notch = socket("?label=notch");
  // A call answered proves each connection is registered before events are sent.
  popup->send(text_frame(invoke(1, "x")));
  notch->send(text_frame(invoke(1, "x")));
  ASSERT_TRUE(popup->message());
  ASSERT_TRUE(notch->message());

  // emit_to reaches only notch, while popup's emit frame goes to every window, its sender
  // included. So notch gets the hover and then the broadcast, and popup gets only the broadcast.
  ASSERT_TRUE(app_.emit_to("notch", "notch-hover", true).ok());
  popup->send(text_frame(Json{{"kind", "emit"}, {"event", "settings-changed"}, {"payload", {{"kind", "categories"}}}}));

  const Json broadcast{{"kind", "event"}, {"event", "settings-changed"}, {"payload", {{"kind", "categories"}}}};
  EXPECT_EQ(*notch->message(), (Json{{"kind", "event"}, {"event", "notch-hover"}, {"payload", true}}));
  EXPECT_EQ(*notch->message(), broadcast);
  EXPECT_EQ(*popup->message(), broadcast);
}

TEST_F(WebServerTest, CarriesLargeAndFragmentedMessages) {
  auto c = socket();
  const std::string big(5 << 20, 'x');
  // The 5 MiB message needs the 64-bit length form, and the reply echoes the whole content back.
  c->send(text_frame(invoke(1, "copy_clip", {{"content", big}})));
  const auto reply = c->message();
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["value"]["args"]["content"].get<std::string>().size(), big.size());

  const std::string text = invoke(2, "get_clips").dump();
  // One text message is sent in three fragments, split at 10 and 15, with a ping between the first
  // and second. The ping must be answered with a pong (opcode 0xA) of the same payload before the
  // reassembled invoke gets its reply with id 2.
  c->send(client_frame(1, text.substr(0, 10), false));
  c->send(client_frame(9, "ping!"));
  c->send(client_frame(0, text.substr(10, 5), false));
  c->send(client_frame(0, text.substr(15), true));
  const auto pong = c->frame();
  ASSERT_TRUE(pong);
  EXPECT_EQ(*pong, std::make_pair(0xA, std::string("ping!")));
  EXPECT_EQ((*c->message())["id"], 2);
}

TEST_F(WebServerTest, BadFramesCloseTheConnectionWithTheirCode) {
  // With max_message at 1024, each of two 600-byte fragments fits but their 1200-byte sum does
  // not. That case gets a close frame with 1009, whereas a single 2000-byte frame is dropped
  // without one.
  start({.max_message = 1024});
  struct Case {
    const char* what;
    std::string bytes;
    int code;  // 0: dropped at once, without a close frame
  };
  // A frame that declares more than the limit is refused before its payload is read; the
  // connection is dropped without a close frame.
  const std::vector<Case> cases = {
      {"a message over the limit", client_frame(1, std::string(2000, 'a')), 0},
      {"fragments over the limit", client_frame(1, std::string(600, 'a'), false) + client_frame(0, std::string(600, 'a')),
       1009},
      {"a declared length far over the limit", std::string("\x81\xFF\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 10), 0},
      // With a fragment pending, a length near 2^64 wraps the sum with the pending bytes.
      {"a continuation whose length wraps the sums",
       client_frame(1, "ab", false) + std::string("\x80\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFE\x12\x34\x56\x78", 14), 0},
      {"a first fragment whose length wraps the sums",
       std::string("\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xF8\x12\x34\x56\x78", 14), 0},
      {"a binary frame", client_frame(2, "abc"), 1003},
      {"a text that is not UTF-8", client_frame(1, "\xff\xfe"), 1007},
      {"an unmasked frame", client_frame(1, "{}", true, false), 1002},
      {"a continuation without a start", client_frame(0, "{}"), 1002},
      {"a fragmented ping", client_frame(9, "p", false), 1002},
      {"a peer's close", client_frame(8, std::string("\x03\xe8", 2)), 1000},
  };
  for (const auto& c : cases) {
    auto client = socket();
    client->send(c.bytes);
    // Code 0 cases must end in a close by the server with no frame at all. Every other case must
    // first get a close frame (opcode 8) whose two-byte payload is the code, big-endian, and then
    // the server must close.
    if (c.code == 0) {
      EXPECT_TRUE(client->closed_by_peer()) << c.what;
      EXPECT_FALSE(client->frame()) << c.what << ": nothing is answered";
      continue;
    }
    const auto f = client->frame();
    ASSERT_TRUE(f) << c.what;
    EXPECT_EQ(f->first, 8) << c.what;
    ASSERT_EQ(f->second.size(), 2u) << c.what;
    // The code is read big-endian, so the bytes 0x03 0xF1 give 3 × 256 + 241 = 1009.
    EXPECT_EQ((static_cast<unsigned char>(f->second[0]) << 8) | static_cast<unsigned char>(f->second[1]), c.code)
        << c.what;
    EXPECT_TRUE(client->closed_by_peer()) << c.what;
  }
}

TEST_F(WebServerTest, DefaultLimitIs64MiBAMessage) {
  // A frame head declaring one byte over 64 MiB is refused before any payload comes.
  std::string head("\x81\xFF", 2);
  // 64 MiB + 1 = 67108865, written as eight big-endian bytes in the same 127 length form
  // client_frame uses. Only the mask key follows, with no payload.
  const std::uint64_t over = (std::uint64_t{64} << 20) + 1;
  for (int i = 7; i >= 0; --i) head.push_back(static_cast<char>((over >> (i * 8)) & 0xFF));
  head += "\x12\x34\x56\x78";
  auto c = socket();
  c->send(head);
  EXPECT_TRUE(c->closed_by_peer());
  EXPECT_FALSE(c->frame());
  // Under the limit a connection carries messages past libsoup's own default of 128 KiB.
  auto d = socket();
  // A 1 MiB message fits under the default limit and gets its reply.
  d->send(text_frame(invoke(1, "copy_clip", {{"content", std::string(1 << 20, 'y')}})));
  EXPECT_EQ((*d->message())["id"], 1);
}

TEST_F(WebServerTest, MalformedMessagesAreDroppedAndTheConnectionStays) {
  auto c = socket();
  // Neither text that is not JSON nor a JSON array gets a reply. The next message read is the
  // answer to id 3, so both were dropped and the connection stayed open.
  c->send(client_frame(1, "not json"));
  c->send(client_frame(1, "[1, 2]"));
  c->send(text_frame(invoke(3, "get_clips")));
  EXPECT_EQ((*c->message())["id"], 3);
}

// A newcomer to a full server takes the place of the connection that waited longest for a
// request, then of the bridge socket idle longest.
TEST_F(WebServerTest, ANewcomerTakesTheOldestIdlePlace) {
  // a and b each finished a request and now wait for another. The third connection is served, and
  // a, waiting longest, is the one closed.
  start({.max_connections = 2});
  const std::string req = "GET / HTTP/1.1\r\nHost: " + host() + "\r\n\r\n";
  Client a(port_), b(port_);
  a.send(req);
  ASSERT_TRUE(a.response());
  b.send(req);
  ASSERT_TRUE(b.response());
  Client third(port_);
  third.send(req);
  EXPECT_TRUE(third.response()) << "a newcomer is locked out";
  EXPECT_TRUE(a.closed_by_peer());

  // On a fresh server of two places, newer's call leaves older as the bridge socket idle longest.
  // So the page load takes older's place while newer keeps working.
  start({.max_connections = 2});
  auto older = socket("?label=main");
  auto newer = socket("?label=popup");
  newer->send(text_frame(invoke(1, "get_clips")));
  ASSERT_TRUE(newer->message());
  EXPECT_TRUE(get("/popup").starts_with("HTTP/1.1 200 OK")) << "a page load is locked out";
  EXPECT_TRUE(older->closed_by_peer());
  newer->send(text_frame(invoke(2, "get_clips")));
  EXPECT_EQ((*newer->message())["id"], 2);
}

TEST_F(WebServerTest, IdleBridgeSocketsAreClosed) {
  // A bridge socket with no traffic is closed by the server once 400 ms pass without a message.
  start({.bridge_idle_timeout = 400ms});
  auto idle = socket("?label=main");
  EXPECT_TRUE(idle->closed_by_peer());
}

TEST_F(WebServerTest, IdleConnectionsDoNotLockOutAPage) {
  start({.idle_timeout = 300ms});
  auto page = socket("?label=popup");
  std::vector<std::unique_ptr<Client>> idle;
  for (int i = 0; i < 100; ++i) {
    idle.push_back(std::make_unique<Client>(port_));
    // The 100 connections come in three kinds by i % 3: some only connect, some send a head
    // without its blank line, and some announce a 100000-byte body they never send.
    if (i % 3 == 1) idle.back()->send("GET / HTTP/1.1\r\nHost: " + host());  // a head that never ends
    if (i % 3 == 2)  // a body that never comes
      idle.back()->send("GET / HTTP/1.1\r\nHost: " + host() + "\r\nContent-Length: 100000\r\n\r\n");
  }
  // Over the limit the oldest make room; the others are closed once they have idled too long,
  // and those that announce a body at once.
  for (auto& c : idle) EXPECT_TRUE(c->closed_by_peer());
  EXPECT_TRUE(get("/popup").starts_with("HTTP/1.1 200 OK")) << "a page is locked out";
  auto later = socket("?label=main");
  later->send(text_frame(invoke(1, "get_clips")));
  EXPECT_EQ((*later->message())["value"]["window"], "main");
  // A bridge socket is not idle: the page that was open all along is still served.
  page->send(text_frame(invoke(2, "get_clips")));
  EXPECT_EQ((*page->message())["id"], 2);
}

TEST_F(WebServerTest, RepliesAfterTheServerIsGoneGoNowhere) {
  std::mutex mutex;
  std::vector<shell::Invocation> held;
  // This bridge keeps every invocation unanswered, and its server uses default limits rather than
  // the fixture's.
  shell::Bridge holding(app_, [&](shell::App&, shell::Invocation call) {
    std::lock_guard lock(mutex);
    held.push_back(std::move(call));
  });
  auto server = std::make_unique<testhost::WebServer>(app_.config(), assets_, holding);
  auto port = server->start(0);
  ASSERT_TRUE(port.ok());
  Client c(*port);
  c.send("GET /__bridge?token=" + server->token() + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(*port) +
         "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
         "Sec-WebSocket-Version: 13\r\n\r\n");
  ASSERT_TRUE(c.response(true));
  c.send(text_frame(invoke(1, "get_clips")));
  auto count = [&] {
    std::lock_guard lock(mutex);
    return held.size();
  };
  // Waits up to 500 × 10 ms = 5 s for the call to be held, so the server is destroyed only with a
  // reply still outstanding.
  for (int i = 0; i < 500 && count() == 0; ++i) std::this_thread::sleep_for(10ms);
  server.reset();
  // Destroying the server must close the bridge connection before the held call is answered.
  EXPECT_TRUE(c.closed_by_peer());
  std::lock_guard lock(mutex);
  ASSERT_EQ(held.size(), 1u);
  held[0].respond(Json::array());  // must neither crash nor block
}

}  // namespace
