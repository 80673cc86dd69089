#pragma once
// HTTP/1.x request heads as the test host's web server reads them.
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace testhost {

struct Request {
  std::string method;
  std::string target;
  std::string version;
  std::map<std::string, std::string> headers;  // names in lower case

  const std::string* header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? nullptr : &it->second;
  }
};

// The request line and header fields of `head` (up to and including the last field's CRLF);
// repeated fields are joined with ", ". Nothing when the head is malformed.
std::optional<Request> parse_head(std::string_view head);

// The value of `key` in the target's query string ("" when absent).
std::string query_value(std::string_view target, std::string_view key);

// Whether the comma-separated `list` holds `token` (case-insensitive; `token` in lower case).
bool has_token(std::string_view list, std::string_view token);

std::string lower(std::string_view s);

// The reason phrase of the status codes the server answers with.
const char* reason_phrase(int status);

}  // namespace testhost
