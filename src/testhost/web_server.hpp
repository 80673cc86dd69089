#pragma once
// The test host's web server: serves the embedded front end over HTTP and the page bridge
// over WebSocket (docs/bridge.md) to a browser, on 127.0.0.1 only. A libsoup server on a
// thread and main context of its own does all the socket work; replies and events may be
// queued from any thread.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/app_config.hpp"
#include "shell/assets.hpp"
#include "shell/bridge.hpp"
#include "shell/resources.hpp"
#include "util/result.hpp"

namespace testhost {

struct WebServerLimits {
  std::size_t max_message = std::size_t{64} << 20;  // one bridge message, bytes
  std::size_t max_head = std::size_t{16} << 10;     // one HTTP request head, bytes
  // Open at once; a newcomer to a full server takes the place of the connection that has
  // waited longest for a request head, else of the bridge socket idle longest.
  std::size_t max_connections = 64;
  // A connection that has not sent a whole request head for this long is closed (idle
  // keep-alive connections and half-sent heads alike).
  std::chrono::milliseconds idle_timeout{15000};
  // A bridge socket whose page has sent nothing for this long is closed (the page reconnects).
  std::chrono::milliseconds bridge_idle_timeout{60000};
};

class WebServer {
 public:
  // `config` gives the content-security policy; `assets` and `bridge` must outlive the server.
  WebServer(const shell::AppConfig& config, const shell::Assets& assets, shell::Bridge& bridge,
            WebServerLimits limits = {});
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // Before start(): the program's own paths, and how their responses are made off the
  // server's thread (without it they are answered 503).
  void set_resources(std::vector<shell::ResourceRoute> routes, shell::ResourceFetch fetch);

  // Binds 127.0.0.1:`port` (0: any free port) and starts the server thread. Answers the
  // bound port.
  util::Result<std::uint16_t> start(std::uint16_t port);
  // Closes every connection and joins the thread. Called by the destructor.
  void stop();

  // Sends an event to every page connected as window `label`. Any thread; never blocks on I/O.
  void send_event(const std::string& label, std::string_view event, const nlohmann::ordered_json& payload);

  std::uint16_t port() const { return port_; }
  // The secret of this run that a bridge socket must name in its "token" query value: the
  // pages take it from their own address.
  const std::string& token() const { return token_; }

 private:
  struct Shared;
  class Loop;

  const shell::AppConfig& config_;
  const shell::Assets& assets_;
  shell::Bridge& bridge_;
  WebServerLimits limits_;
  std::vector<shell::ResourceRoute> routes_;
  shell::ResourceFetch fetch_;
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
  std::uint16_t port_ = 0;
  std::string token_;
};

}  // namespace testhost
