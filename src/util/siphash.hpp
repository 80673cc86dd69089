/*
 * SipHasher keeps four state words seeded from the two key halves, the bytes of an unfinished word
 * in tail_, and the byte count in length_. update completes a pending word byte by byte,
 * compresses whole 8-byte words read straight from memory, then buffers the rest, so any way of
 * splitting the input gives the same hash. finish changes the state, so it is called once, after
 * the last update.
 */
#pragma once
// SipHash with C compression and D finalisation rounds, fed incrementally.
// Words are read in host order: little-endian hosts only.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace util {

static_assert(std::endian::native == std::endian::little);

template <int C, int D>
class SipHasher {
 public:
  explicit SipHasher(std::uint64_t k0 = 0, std::uint64_t k1 = 0)
      : v0_(0x736f6d6570736575ULL ^ k0),
        v1_(0x646f72616e646f6dULL ^ k1),
        v2_(0x6c7967656e657261ULL ^ k0),
        v3_(0x7465646279746573ULL ^ k1) {}

  void update(std::span<const unsigned char> data) {
    std::size_t i = 0;
    // Runs only while a word is partly filled; with length_ 5 and 10 new bytes, 3 bytes finish the
    // word here, no whole word remains, and the last 7 go to tail_.
    for (; i < data.size() && length_ % 8 != 0; ++i) push_byte(data[i]);
    for (; i + 8 <= data.size(); i += 8) {
      std::uint64_t m;
      std::memcpy(&m, data.data() + i, 8);  // little-endian host (x86-64)
      compress(m);
      length_ += 8;
    }
    for (; i < data.size(); ++i) push_byte(data[i]);
  }

  std::uint64_t finish() {
    // The remaining 0 to 7 bytes sit in the low bytes and the length modulo 256 in the top byte;
    // after 11 bytes, bytes 8 to 10 and the value 11 make this last word.
    compress(tail_ | (static_cast<std::uint64_t>(length_ & 0xFF) << 56));
    v2_ ^= 0xFF;
    for (int i = 0; i < D; ++i) round();
    return v0_ ^ v1_ ^ v2_ ^ v3_;
  }

 private:
  void push_byte(unsigned char b) {
    // Each byte goes to position length_ % 8, the same order the memcpy path gives on a
    // little-endian host.
    tail_ |= static_cast<std::uint64_t>(b) << (8 * (length_ % 8));
    ++length_;
    if (length_ % 8 == 0) {
      compress(tail_);
      tail_ = 0;
    }
  }
  // Callers pass only the constants 13, 16, 17, 21 and 32.
  static std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }
  void round() {
    v0_ += v1_; v1_ = rotl(v1_, 13); v1_ ^= v0_; v0_ = rotl(v0_, 32);
    v2_ += v3_; v3_ = rotl(v3_, 16); v3_ ^= v2_;
    v0_ += v3_; v3_ = rotl(v3_, 21); v3_ ^= v0_;
    v2_ += v1_; v1_ = rotl(v1_, 17); v1_ ^= v2_; v2_ = rotl(v2_, 32);
  }
  void compress(std::uint64_t m) {
    v3_ ^= m;
    for (int i = 0; i < C; ++i) round();
    v0_ ^= m;
  }

  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;
  std::uint64_t length_ = 0;
};

using SipHasher13 = SipHasher<1, 3>;
using SipHasher24 = SipHasher<2, 4>;

}  // namespace util
