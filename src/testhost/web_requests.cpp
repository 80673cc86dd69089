/*
 * Screens each request that libsoup parsed before the test host's web server answers it.
 * RequestChecks holds the config, assets, limits, routes and this run's token. set_port must run
 * before any request is screened, because the host, origin and absolute-target checks compare
 * against port_ and every answer carries the csp_ it builds. answer either refuses with a status,
 * leaves the status unset for the bridge handshake and for resource routes, or serves a bundled
 * asset. For routed paths, left_to_route then finds the route, and respond turns the route's
 * result into the answer.
 */
#include "testhost/web_requests.hpp"

#include <algorithm>
#include <cstdio>

#include "testhost/web_server.hpp"

namespace testhost {
namespace {

constexpr std::size_t kMaxLabel = 32;

// A label is 1 to 32 lowercase ASCII letters; digits and "-" are rejected.
bool valid_label(std::string_view label) {
  return !label.empty() && label.size() <= kMaxLabel &&
         std::all_of(label.begin(), label.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// The value of `key` in a query string, as it stands ("" when absent).
std::string query_value(std::string_view query, std::string_view key) {
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const std::size_t eq = pair.find('=');
    if (pair.substr(0, eq) == key) return std::string(eq == std::string_view::npos ? "" : pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return {};
}

const char* reason_phrase(guint status) {
  switch (status) {
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Content Too Large";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    default: return "Internal Server Error";
  }
}

// The head's size as the client sent it: request line, fields and the blank line.
std::size_t head_size(SoupServerMessage* msg) {
  GUri* uri = soup_server_message_get_uri(msg);
  // The head is rebuilt from the parsed parts, not measured from the bytes received. The query
  // adds one byte for its "?".
  std::size_t size = std::string_view(soup_server_message_get_method(msg)).size() + 13;
  if (const char* path = g_uri_get_path(uri)) size += std::string_view(path).size();
  if (const char* query = g_uri_get_query(uri)) size += std::string_view(query).size() + 1;
  soup_message_headers_foreach(
      soup_server_message_get_request_headers(msg),
      [](const char* name, const char* value, gpointer total) {
        *static_cast<std::size_t*>(total) += std::string_view(name).size() + std::string_view(value).size() + 4;
      },
      &size);
  return size + 2;
}

}  // namespace

bool announces_body(SoupServerMessage* msg) {
  SoupMessageHeaders* headers = soup_server_message_get_request_headers(msg);
  const char* length = soup_message_headers_get_one(headers, "Content-Length");
  // Any Transfer-Encoding counts as a body. A Content-Length counts unless it is exactly "0".
  return soup_message_headers_get_one(headers, "Transfer-Encoding") || (length && std::string_view(length) != "0");
}

std::string_view refusal_before_body() {
  // Content-Length 19 is "Content Too Large" (17 bytes) plus the CRLF.
  return "HTTP/1.1 413 Content Too Large\r\nContent-Type: text/plain; charset=utf-8\r\n"
         "Content-Length: 19\r\nConnection: close\r\n\r\nContent Too Large\r\n";
}

bool same_secret(std::string_view a, std::string_view b) {
  // Equal lengths are compared over every byte, with no early exit at the first difference. Only
  // the length can end the comparison early.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string bridge_label(GUri* uri) {
  const char* query = g_uri_get_query(uri);
  std::string label = query ? query_value(query, "label") : "";
  // A missing or empty label means "main". An invalid label gives "", which check_bridge refuses
  // with 400.
  if (label.empty()) return "main";
  return valid_label(label) ? label : "";
}

RequestChecks::RequestChecks(const shell::AppConfig& config, const shell::Assets& assets,
                             const WebServerLimits& limits, const std::vector<shell::ResourceRoute>& routes,
                             std::string token)
    : config_(config), assets_(assets), limits_(limits), routes_(routes), token_(std::move(token)) {}

void RequestChecks::set_port(std::uint16_t port) {
  port_ = port;
  // The content-security policy is built once per port, so it must be rebuilt whenever the port
  // changes.
  csp_ = shell::content_security_policy(config_, "http://127.0.0.1:" + std::to_string(port));
}

bool RequestChecks::own_host(std::string_view host) const {
  const std::string port = std::to_string(port_);
  return host == "127.0.0.1:" + port || host == "localhost:" + port;
}

bool RequestChecks::names_token(SoupServerMessage* msg) const {
  const char* query = g_uri_get_query(soup_server_message_get_uri(msg));
  return query && same_secret(query_value(query, "token"), token_);
}

bool RequestChecks::own_origin(std::string_view origin) const {
  const std::string port = std::to_string(port_);
  return origin == "http://127.0.0.1:" + port || origin == "http://localhost:" + port;
}

void RequestChecks::answer(SoupServerMessage* msg) const {
  SoupMessageHeaders* headers = soup_server_message_get_request_headers(msg);
  // A nonzero status means libsoup already answered. Only the connection header and version are
  // adjusted.
  if (soup_server_message_get_status(msg) != 0) {
    // Refused by libsoup itself: the connection ends after the answer as well.
    soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Connection", "close");
    soup_server_message_set_http_version(msg, SOUP_HTTP_1_1);
    return;
  }
  // The checks run in order, and the first failure decides the status. A head that is too large is
  // refused before its Host is read.
  if (head_size(msg) > limits_.max_head) return refuse(msg, 431);
  const char* host = soup_message_headers_get_one(headers, "Host");
  if (!host || !own_host(host)) return refuse(msg, 400);
  // No request may carry a body, whether it is GET, HEAD or the bridge handshake.
  if (announces_body(msg)) return refuse(msg, 400);
  // An absolute target must name this server too.
  GUri* uri = soup_server_message_get_uri(msg);
  const char* uri_host = g_uri_get_host(uri);
  if (g_uri_get_port(uri) != port_ || !uri_host ||
      (std::string_view(uri_host) != "127.0.0.1" && std::string_view(uri_host) != "localhost"))
    return refuse(msg, 400);
  const std::string_view path = g_uri_get_path(uri);
  if (path == kBridgePath) return check_bridge(msg);
  const char* method = soup_server_message_get_method(msg);
  // Only 405 adds an Allow header listing GET and HEAD.
  if (method != SOUP_METHOD_GET && method != SOUP_METHOD_HEAD) return refuse(msg, 405, true);
  // The status stays 0 here, which is what lets left_to_route return the route afterwards.
  if (shell::route_for(routes_, path)) return;  // left to the route
  serve(msg, path);
}

const shell::ResourceRoute* RequestChecks::left_to_route(SoupServerMessage* msg) const {
  const char* path = g_uri_get_path(soup_server_message_get_uri(msg));
  // A refused request, or one without a path, never reaches a route.
  if (soup_server_message_get_status(msg) != 0 || !path) return nullptr;
  return shell::route_for(routes_, path);
}

void RequestChecks::check_bridge(SoupServerMessage* msg) const {
  GError* error = nullptr;
  // A failed handshake check allocates an error, which is freed before the 400.
  if (!soup_websocket_server_check_handshake(msg, nullptr, nullptr, nullptr, &error)) {
    g_error_free(error);
    return refuse(msg, 400);
  }
  // Any local process can connect and write any Origin: only the token of this run lets a
  // client in, and a page of another site stays out even with it.
  if (!names_token(msg)) return refuse(msg, 403);
  const char* origin = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "Origin");
  // A client that sends no Origin is still let in on the token alone.
  if (origin && !own_origin(origin)) return refuse(msg, 403);
  // A request that passes every check leaves the status unset so the WebSocket upgrade can
  // proceed.
  if (bridge_label(soup_server_message_get_uri(msg)).empty()) return refuse(msg, 400);
}

void RequestChecks::serve(SoupServerMessage* msg, std::string_view path) const {
  auto asset = assets_.serve(path);
  if (!asset) {
    std::fprintf(stderr, "[quorvel] web server: %s\n", asset.error().c_str());
    return refuse(msg, 500);
  }
  soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
  soup_server_message_set_response(msg, asset->mime.c_str(), SOUP_MEMORY_COPY, asset->body.data(),
                                   asset->body.size());
  add_headers(msg);
}

void RequestChecks::respond(SoupServerMessage* msg, const shell::PageResource& resource) const {
  // Any status a route reports other than 200 becomes a plain-text refusal with that code.
  if (resource.status != 200) return refuse(msg, static_cast<guint>(resource.status));
  soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
  soup_server_message_set_response(msg, resource.mime.c_str(), SOUP_MEMORY_COPY, resource.body.data(),
                                   resource.body.size());
  add_headers(msg);
}

void RequestChecks::refuse(SoupServerMessage* msg, guint status, bool allow) const {
  const std::string text = std::string(reason_phrase(status)) + "\n";
  // The body repeats the reason phrase plus a newline, e.g. "Forbidden\n" for 403. Every refusal
  // closes the connection.
  soup_server_message_set_status(msg, status, reason_phrase(status));
  soup_server_message_set_response(msg, "text/plain; charset=utf-8", SOUP_MEMORY_COPY, text.data(), text.size());
  add_headers(msg);
  SoupMessageHeaders* out = soup_server_message_get_response_headers(msg);
  if (allow) soup_message_headers_replace(out, "Allow", "GET, HEAD");
  soup_message_headers_replace(out, "Connection", "close");
}

void RequestChecks::add_headers(SoupServerMessage* msg) const {
  SoupMessageHeaders* out = soup_server_message_get_response_headers(msg);
  // These headers go on every answer, both assets and refusals: no caching, no MIME sniffing, and
  // this port's policy.
  soup_message_headers_replace(out, "Cache-Control", "no-store");
  soup_message_headers_replace(out, "X-Content-Type-Options", "nosniff");
  soup_message_headers_replace(out, "Content-Security-Policy", csp_.c_str());
}

}  // namespace testhost
