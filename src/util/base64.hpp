#pragma once
// Standard base64 (RFC 4648 alphabet, "=" padding). The decoder is strict: padding must be
// present and canonical and the unused low bits of the last symbol must be zero.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace util::base64 {

std::string encode(std::span<const unsigned char> bytes);
// Appends the encoding to `out` (one allocation, no temporary).
void encode_append(std::span<const unsigned char> bytes, std::string& out);

// Errors: "Invalid symbol <byte>, offset <n>.", "Invalid input length.",
// "Invalid last symbol <byte>, offset <n>.", "Invalid padding."
Result<std::vector<unsigned char>> decode(std::string_view text);

}  // namespace util::base64
