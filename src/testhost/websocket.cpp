/*
 * Builds the server side of WebSocket framing: the handshake accept value, unmasked final frames
 * to send, and parsing of masked client frames. take_frame removes at most one whole frame from
 * the front of a connection buffer per call. It checks lengths against a message size limit before
 * any data is copied.
 */
#include "testhost/websocket.hpp"

#include "testhost/sha1.hpp"
#include "util/base64.hpp"

namespace testhost {
namespace {

constexpr std::string_view kWebSocketGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

}  // namespace

// Appends the fixed handshake string to the key, hashes the result with SHA-1 and returns it
// base64-encoded.
std::string websocket_accept(std::string_view key) {
  const auto digest = sha1(std::string(key) + std::string(kWebSocketGuid));
  return util::base64::encode(digest);
}

std::string frame(unsigned char opcode, std::string_view payload) {
  std::string out;
  out.reserve(payload.size() + 10);
  out.push_back(static_cast<char>(0x80 | opcode));
  const std::uint64_t n = payload.size();
  // Lengths use the shortest form: for example, 300 bytes gives the byte 126 followed by 0x01
  // 0x2C, and 70000 bytes gives 127 followed by eight big-endian bytes.
  if (n < 126) {
    out.push_back(static_cast<char>(n));
  } else if (n <= 0xFFFF) {
    out.push_back(static_cast<char>(126));
    out.push_back(static_cast<char>(n >> 8));
    out.push_back(static_cast<char>(n & 0xFF));
  } else {
    out.push_back(static_cast<char>(127));
    for (int i = 7; i >= 0; --i) out.push_back(static_cast<char>((n >> (i * 8)) & 0xFF));
  }
  out.append(payload);
  return out;
}

std::string close_frame(std::uint16_t code) {
  const char body[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
  return frame(kClose, std::string_view(body, 2));
}

FrameStatus take_frame(std::string& in, std::size_t pending, std::size_t max_message, Frame& out) {
  if (in.size() < 2) return FrameStatus::Incomplete;
  const auto b0 = static_cast<unsigned char>(in[0]);
  const auto b1 = static_cast<unsigned char>(in[1]);
  const bool fin = b0 & 0x80;
  const unsigned char opcode = b0 & 0x0F;
  if ((b0 & 0x70) || !(b1 & 0x80)) return FrameStatus::ProtocolError;  // reserved bits; unmasked
  std::size_t header = 2;
  std::uint64_t len = b1 & 0x7F;
  if (len == 126) {
    if (in.size() < 4) return FrameStatus::Incomplete;
    len = (std::uint64_t{static_cast<unsigned char>(in[2])} << 8) | static_cast<unsigned char>(in[3]);
    header = 4;
  } else if (len == 127) {
    if (in.size() < 10) return FrameStatus::Incomplete;
    len = 0;
    for (int i = 0; i < 8; ++i) len = (len << 8) | static_cast<unsigned char>(in[2 + i]);
    header = 10;
  }
  const bool control = opcode & 0x8;
  if (control && (!fin || len > 125)) return FrameStatus::ProtocolError;
  // Every sum below is checked first: a declared length may be anything up to 2^64 - 1.
  const std::uint64_t max = max_message;
  // `pending > max - len` compares without adding, so a huge declared length cannot wrap: with max
  // 100, pending 60 and len 50, it checks 60 > 50 and returns TooBig.
  if (!control && (len > max || pending > max - len)) return FrameStatus::TooBig;
  // Written as a subtraction so the sum header + 4 + len never overflows.
  if (in.size() < header + 4 || in.size() - header - 4 < len) return FrameStatus::Incomplete;
  const auto* mask = reinterpret_cast<const unsigned char*>(in.data() + header);
  out.fin = fin;
  out.opcode = opcode;
  out.payload = in.substr(header + 4, static_cast<std::size_t>(len));
  for (std::size_t i = 0; i < out.payload.size(); ++i)
    out.payload[i] = static_cast<char>(out.payload[i] ^ mask[i % 4]);
  // The input is changed only here, on Ready; every earlier return leaves it as it was.
  in.erase(0, header + 4 + static_cast<std::size_t>(len));
  return FrameStatus::Ready;
}

}  // namespace testhost
