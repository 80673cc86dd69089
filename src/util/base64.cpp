/*
 * Encodes and decodes standard base64. Encoding packs each three bytes into four six-bit symbols
 * and pads the last one or two bytes. Decoding first checks every symbol, the length and the
 * padding. It then shifts six bits per symbol into an accumulator and takes out a byte whenever
 * eight bits are present.
 */
#include "util/base64.hpp"

#include <array>
#include <cstdint>

namespace util::base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> t{};
  for (auto& v : t) v = kInvalid;
  for (std::uint8_t i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = i;
  return t;
}
constexpr auto kTable = make_table();

std::string symbol_error(const char* what, unsigned char byte, std::size_t offset) {
  return std::string(what) + " " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".";
}

}  // namespace

std::string encode(std::span<const unsigned char> bytes) {
  std::string out;
  encode_append(bytes, out);
  return out;
}

void encode_append(std::span<const unsigned char> bytes, std::string& out) {
  // Four symbols are reserved per started group of three, so 5 bytes reserve 8 characters.
  out.reserve(out.size() + (bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // One leftover byte gives two symbols and "==", and two give three symbols and "=".
    const std::uint32_t v = (bytes[i] << 16) | (rest == 2 ? bytes[i + 1] << 8 : 0);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
}

Result<std::vector<unsigned char>> decode(std::string_view text) {
  const std::size_t n = text.size();
  std::size_t pad = 0;
  while (pad < n && text[n - 1 - pad] == '=') ++pad;
  const std::size_t data_len = n - pad;
  for (std::size_t i = 0; i < data_len; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (kTable[b] == kInvalid) return err(symbol_error("Invalid symbol", b, i));
  }
  if (data_len % 4 == 1) return err("Invalid input length.");
  // The padded length must be a multiple of four, so unpadded input such as "QQ" is refused.
  if (pad > 2 || n % 4 != 0 || (data_len % 4 == 0 && pad != 0)) return err("Invalid padding.");

  std::vector<unsigned char> out;
  out.reserve(data_len / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < data_len; ++i) {
    acc = (acc << 6) | kTable[static_cast<unsigned char>(text[i])];
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<unsigned char>((acc >> bits) & 0xFF));
    }
  }
  // Two data symbols in the last group leave 4 unused bits and three leave 2, and these must be
  // zero.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) {
    const auto last = static_cast<unsigned char>(text[data_len - 1]);
    return err(symbol_error("Invalid last symbol", last, data_len - 1));
  }
  return out;
}

}  // namespace util::base64
