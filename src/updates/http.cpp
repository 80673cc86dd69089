/*
 * Runs one HTTPS GET per call on a fresh libcurl easy handle. http_get sets the options from
 * HttpRequest and points the write callback at a Transfer on its own stack. After the transfer it
 * reads the status and turns failures into text in a fixed order. on_write enforces the byte cap,
 * reports progress, and sends each block to the body file or to memory.
 */
#include "updates/http.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include <curl/curl.h>

namespace updates {

namespace {

constexpr const char* kUserAgent = "Quorvel-Updater";

// State shared by http_get and on_write for one transfer; it lives on http_get's stack while
// curl_easy_perform runs.
struct Transfer {
  const HttpRequest* request = nullptr;
  CURL* curl = nullptr;
  HttpResponse response;
  std::uint64_t received = 0;
  bool too_large = false;
  int write_error = 0;  // errno of a failed write to the body file
};

// Loops over short writes and retries on EINTR. A zero-byte write sets no errno, so it is reported
// as EIO.
bool write_all(int fd, const char* data, std::size_t n, int& error) {
  while (n > 0) {
    ssize_t w = write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      error = w < 0 ? errno : EIO;
      return false;
    }
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// Returning fewer bytes than given makes libcurl abort the transfer; too_large and write_error
// tell http_get why. The cap counts bytes actually received, so it holds when the server sends no
// length or a wrong one. Example: with a 1 MiB cap and 100 bytes of room left, a 200-byte block is
// refused.
std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t n = size * count;
  if (t->received + n > t->request->limits.max_bytes) {
    t->too_large = true;
    return 0;
  }
  if (t->request->on_data) {
    curl_off_t length = -1;
    // libcurl answers -1 when the length is unknown; that becomes nullopt.
    curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    t->request->on_data(n, length >= 0 ? std::optional<std::uint64_t>(length) : std::nullopt);
  }
  if (t->request->body_fd >= 0) {
    if (!write_all(t->request->body_fd, data, n, t->write_error)) return 0;
  } else {
    t->response.body.insert(t->response.body.end(), data, data + n);
  }
  t->received += n;
  return n;
}

void global_init() {
  static std::once_flag once;
  // call_once runs the global setup once per process, even when the first calls are concurrent.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

util::Result<HttpResponse> http_get(const HttpRequest& request) {
  global_init();
  CURL* curl = curl_easy_init();
  if (!curl) return util::err("failed to create an HTTP request");
  Transfer t{&request, curl, {}, 0, false, 0};
  // libcurl writes its detailed failure text here; it is preferred over the generic text for the
  // code.
  char error[CURL_ERROR_SIZE] = {};
  curl_slist* headers = nullptr;
  if (!request.accept.empty())
    headers = curl_slist_append(headers, ("Accept: " + request.accept).c_str());

  const auto& lim = request.limits;
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  // Keeps libcurl from using signals for its timeouts, which multithreaded programs need.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!request.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, request.ca_file.c_str());
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(lim.connect_timeout.count()));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(lim.total_timeout.count()));
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(lim.low_speed_bytes));
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(lim.low_speed_time.count()));
  // Lets libcurl stop early when the announced length is already over the cap; on_write catches
  // the rest.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(lim.max_bytes));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);

  CURLcode rc = curl_easy_perform(curl);
  // Read before cleanup, since the handle is gone afterwards; it stays 0 when no response arrived.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &t.response.status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);

  // The callback's reasons are checked before `rc`, because an abort from on_write also shows up
  // as a libcurl error code.
  if (t.too_large || rc == CURLE_FILESIZE_EXCEEDED)
    return util::err("the response is larger than " + std::to_string(lim.max_bytes) + " bytes");
  if (t.write_error) return util::err(std::strerror(t.write_error));
  if (rc != CURLE_OK) return util::err(error[0] ? error : curl_easy_strerror(rc));
  return std::move(t.response);
}

std::string status_text(long status) {
  static const std::pair<long, const char*> kReasons[] = {
      {200, "OK"}, {204, "No Content"}, {301, "Moved Permanently"}, {302, "Found"},
      {303, "See Other"}, {304, "Not Modified"}, {307, "Temporary Redirect"},
      {308, "Permanent Redirect"}, {400, "Bad Request"}, {401, "Unauthorized"},
      {403, "Forbidden"}, {404, "Not Found"}, {405, "Method Not Allowed"},
      {406, "Not Acceptable"}, {408, "Request Timeout"}, {410, "Gone"},
      {429, "Too Many Requests"}, {500, "Internal Server Error"}, {501, "Not Implemented"},
      {502, "Bad Gateway"}, {503, "Service Unavailable"}, {504, "Gateway Timeout"}};
  for (const auto& [code, reason] : kReasons)
    if (code == status) return std::to_string(status) + " " + reason;
  // Codes not in the table give only the number, e.g. "418".
  return std::to_string(status);
}

}  // namespace updates
