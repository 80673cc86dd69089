#pragma once
// WebSocket framing (RFC 6455) for the test host's web server: the handshake answer, frames
// to send, and client frames taken off a connection's input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace testhost {

enum Opcode : unsigned char {
  kContinuation = 0x0,
  kText = 0x1,
  kBinary = 0x2,
  kClose = 0x8,
  kPing = 0x9,
  kPong = 0xA,
};

enum CloseCode : std::uint16_t {
  kNormal = 1000,
  kProtocolError = 1002,
  kUnsupportedData = 1003,
  kTooBig = 1009,
};

// Sec-WebSocket-Accept for a handshake key (RFC 6455, section 4.2.2).
std::string websocket_accept(std::string_view key);

// An unmasked, final server frame.
std::string frame(unsigned char opcode, std::string_view payload);
std::string close_frame(std::uint16_t code);

struct Frame {
  bool fin = false;
  unsigned char opcode = 0;
  std::string payload;  // unmasked
};

enum class FrameStatus { Incomplete, Ready, ProtocolError, TooBig };

// Takes the first client frame off `in` into `out` when it is whole (Ready). Refuses reserved
// bits, unmasked frames and fragmented or long control frames (ProtocolError), and a data frame
// that would take a message of `pending` bytes so far beyond `max_message` (TooBig). Leaves `in`
// as it was unless Ready.
FrameStatus take_frame(std::string& in, std::size_t pending, std::size_t max_message, Frame& out);

}  // namespace testhost
