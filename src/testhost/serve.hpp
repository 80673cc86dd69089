#pragma once
// The hook through which the test host starts its web server for --serve PORT, implemented
// beside the server in web_server.cpp (a host built without it answers --serve with an
// error, no_web_server.cpp).
#include <cstdint>
#include <string>

#include "shell/shell.hpp"
#include "shell/sim/sim_app.hpp"
#include "util/result.hpp"

namespace testhost {

struct ServeContext {
  // The app: emit() for page events, set_event_listener() for events to the pages (called
  // for each receiving window label), config() for the content-security policy.
  shell::sim::SimApp& app;
  // Page calls for the bridge: each one is served on the main loop, like the desktop's.
  shell::CommandHook command;
  std::uint16_t port;  // on 127.0.0.1; 0: any free port
};

struct Serving {
  std::uint16_t port;
  std::string token;  // what the bridge needs in its "token" query value (WebServer::token)
};

// Called on the main thread once setup has returned, before the main loop runs. Starts the
// server on a thread of its own and returns once it listens (or failed to), answering the
// port it listens on and the token of this run. The server lives until the process ends.
util::Result<Serving> start_web_server(const ServeContext& context);

}  // namespace testhost
