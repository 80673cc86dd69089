#pragma once
// Percent-decoding of URL paths.
#include <optional>
#include <string>
#include <string_view>

namespace util {

// Decodes %XX escapes; nullopt on a malformed escape or an encoded NUL.
std::optional<std::string> percent_decode(std::string_view in);

}  // namespace util
