/*
 * Runs a one-thread HTTPS server for tests. The constructor loads the certificate, binds a
 * loopback port picked by the kernel and starts serve, which accepts one connection at a time and
 * passes it to handle. handle reads the request head, records the path and Accept header, and
 * answers from the route table that set fills from the test thread. mutex_ guards that table and
 * the seen list shared by both threads. The destructor raises stop_, which the 100 ms poll loops
 * notice, and then joins the thread.
 */
#include "tls_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace updates::testing {

namespace {

// Upper bound on how long a stalled response keeps its connection open.
constexpr auto kMaxStall = std::chrono::seconds(30);

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Other";
  }
}

std::string header_value(const std::string& head, const std::string& name) {
  auto pos = head.find("\r\n" + name + ":");
  if (pos == std::string::npos) return {};
  // Skips the "\r\n", the name and the colon. For "\r\nAccept: x", pos moves 6 + 3 past the match
  // onto the space, which the loop then skips.
  pos += name.size() + 3;
  while (pos < head.size() && head[pos] == ' ') ++pos;
  return head.substr(pos, head.find("\r\n", pos) - pos);
}

}  // namespace

TlsServer::TlsServer(const std::string& cert_file, const std::string& key_file) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, cert_file.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, key_file.c_str(), SSL_FILETYPE_PEM) != 1)
    throw std::runtime_error("TLS server: cannot load the certificate");
  ctx_ = ctx;

  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, and getsockname reads it back into addr.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listen_fd_, 8) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("TLS server: cannot listen on 127.0.0.1");
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

TlsServer::~TlsServer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (listen_fd_ >= 0) close(listen_fd_);
  SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

std::string TlsServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

void TlsServer::set(const std::string& path, Route route) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(route);
}

std::vector<SeenRequest> TlsServer::requests() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

void TlsServer::serve() {
  while (!stop_) {
    pollfd p{listen_fd_, POLLIN, 0};
    // The 100 ms timeout bounds how long the destructor waits for stop_ to be seen.
    if (poll(&p, 1, 100) <= 0) continue;
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // The 5 s send and receive timeouts keep a silent client from blocking the single server
    // thread.
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    handle(fd);
    close(fd);
  }
}

void TlsServer::handle(int fd) {
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
  SSL_set_fd(ssl, fd);
  if (SSL_accept(ssl) != 1) {
    SSL_free(ssl);
    return;
  }
  std::string head;
  char buf[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    int n = SSL_read(ssl, buf, sizeof buf);
    if (n <= 0) break;
    head.append(buf, static_cast<std::size_t>(n));
  }
  auto sp1 = head.find(' ');
  auto sp2 = head.find(' ', sp1 + 1);
  // For "GET /a HTTP/1.1" the spaces are at 3 and 6, which gives "/a".
  std::string path = sp1 == std::string::npos ? "" : head.substr(sp1 + 1, sp2 - sp1 - 1);

  // Unknown paths answer 404 with a short body.
  Route route{404, "missing", true, false};
  {
    std::lock_guard lock(mutex_);
    seen_.push_back({path, header_value(head, "Accept")});
    // The route is copied under the lock, so a later set cannot change a response that is being
    // written.
    if (auto it = routes_.find(path); it != routes_.end()) route = it->second;
  }
  std::string out = "HTTP/1.1 " + std::to_string(route.status) + " " + reason(route.status) +
                    "\r\nConnection: close\r\nContent-Type: application/octet-stream\r\n";
  // A stalled route still announces its full length, so the client waits for bytes that never
  // come.
  if (route.send_length || route.stall)
    out += "Content-Length: " + std::to_string(route.body.size()) + "\r\n";
  out += "\r\n";
  out += route.stall ? route.body.substr(0, 16) : route.body;
  SSL_write(ssl, out.data(), static_cast<int>(out.size()));

  if (route.stall) {
    // Hold the connection open until the client gives up or the server stops.
    auto until = std::chrono::steady_clock::now() + kMaxStall;
    while (!stop_ && std::chrono::steady_clock::now() < until) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 100) > 0) break;
    }
  } else {
    // Only finished responses send the TLS close. A stalled one is freed once the client gives up
    // or the server stops.
    SSL_shutdown(ssl);
  }
  SSL_free(ssl);
}

}  // namespace updates::testing
