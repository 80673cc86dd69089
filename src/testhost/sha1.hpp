#pragma once
// SHA-1 (FIPS 180-4), only for the WebSocket handshake of the test host's web server.
#include <array>
#include <string_view>

namespace testhost {

std::array<unsigned char, 20> sha1(std::string_view data);

}  // namespace testhost
