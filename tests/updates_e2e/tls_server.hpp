#pragma once
// A small HTTPS server on 127.0.0.1 (a free port) with scripted routes, for the updater's
// end-to-end tests. One connection at a time, "Connection: close"; stops in its destructor.
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace updates::testing {

struct Route {
  int status = 200;
  std::string body;
  bool send_length = true;  // false: no Content-Length, the body ends with the connection
  bool stall = false;       // send the headers and a few bytes, then nothing more
};

struct SeenRequest {
  std::string path;
  std::string accept;
};

class TlsServer {
 public:
  TlsServer(const std::string& cert_file, const std::string& key_file);
  ~TlsServer();
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path) const;
  void set(const std::string& path, Route route);
  std::vector<SeenRequest> requests() const;

 private:
  void serve();
  void handle(int fd);

  void* ctx_ = nullptr;  // SSL_CTX
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::map<std::string, Route> routes_;
  std::vector<SeenRequest> seen_;
  std::thread thread_;
};

}  // namespace updates::testing
