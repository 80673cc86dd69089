#pragma once
// The web server's answers to request heads: the origin and host checks, the request limits
// and the embedded front end. Runs on the server thread only.
#include <libsoup/soup.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app_config.hpp"
#include "shell/assets.hpp"
#include "shell/resources.hpp"

namespace testhost {

struct WebServerLimits;

inline constexpr std::string_view kBridgePath = "/__bridge";

// The window a bridge request stands for: its "label" query value, "main" when absent; ""
// when the value is not a label (lower-case letters, at most 32).
std::string bridge_label(GUri* uri);

// Whether the request says a body follows (none is served: such a request is refused with
// 413 before its body is read, see refusal_before_body).
bool announces_body(SoupServerMessage* msg);
// The whole answer, written on the connection itself, to a request that announced a body.
std::string_view refusal_before_body();
// Whether two texts are equal, taking as long whatever their first difference.
bool same_secret(std::string_view a, std::string_view b);

class RequestChecks {
 public:
  // `routes`: the program's own paths (pictures of clips), which must outlive the checks.
  RequestChecks(const shell::AppConfig& config, const shell::Assets& assets, const WebServerLimits& limits,
                const std::vector<shell::ResourceRoute>& routes, std::string token);
  void set_port(std::uint16_t port);

  // Called once a request's head has been read. Answers a refusal (closing the connection
  // after it) or the front end's file; leaves a valid bridge handshake unanswered, for the
  // server's WebSocket handler, and a path of a route unanswered (see left_to_route).
  void answer(SoupServerMessage* msg) const;
  // After answer(): the route that is to answer the request; null for every other request.
  const shell::ResourceRoute* left_to_route(SoupServerMessage* msg) const;
  // The answer a route made for a request answer() left to it.
  void respond(SoupServerMessage* msg, const shell::PageResource& resource) const;

 private:
  void refuse(SoupServerMessage* msg, guint status, bool allow = false) const;
  void check_bridge(SoupServerMessage* msg) const;
  void serve(SoupServerMessage* msg, std::string_view path) const;
  void add_headers(SoupServerMessage* msg) const;
  bool own_host(std::string_view host) const;
  bool own_origin(std::string_view origin) const;
  bool names_token(SoupServerMessage* msg) const;

  const shell::AppConfig& config_;
  const shell::Assets& assets_;
  const WebServerLimits& limits_;
  const std::vector<shell::ResourceRoute>& routes_;
  std::uint16_t port_ = 0;
  std::string token_;
  std::string csp_;
};

}  // namespace testhost
