#pragma once
// HTTPS GET with libcurl: certificate checks on, https only (also for redirects), time
// limits and a size cap on every request.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace updates {

struct HttpLimits {
  std::chrono::seconds connect_timeout{30};
  std::chrono::seconds total_timeout{60};
  std::uint64_t low_speed_bytes = 1024;     // abort when slower than this per second ...
  std::chrono::seconds low_speed_time{60};  // ... for this long
  std::uint64_t max_bytes = 1 << 20;
};

struct HttpRequest {
  std::string url;
  std::string accept;
  std::string ca_file;  // extra CA bundle to trust; empty: the system's
  HttpLimits limits;
  // When set, the body is written to this file instead of memory (HttpResponse::body stays
  // empty).
  int body_fd = -1;
  // Called for every block received, before it is added to the body.
  std::function<void(std::uint64_t length, std::optional<std::uint64_t> total)> on_data;
};

struct HttpResponse {
  long status = 0;
  std::vector<unsigned char> body;
};

// The response of any status; an error text for transport failures and exceeded limits.
util::Result<HttpResponse> http_get(const HttpRequest& request);

// "404 Not Found": the code and its standard reason phrase.
std::string status_text(long status);

}  // namespace updates
