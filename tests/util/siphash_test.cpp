/*
 * Checks the library's SipHash hashers two ways: SipHasher24 against two fixed published outputs,
 * and SipHasher13 against a self-contained whole-message reference. For the second check every
 * message length from 0 to 69 is fed through update in pieces of several sizes, so each way of
 * splitting the stream is compared with the one-shot result.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "util/siphash.hpp"

namespace {

// A plain reference written from the published algorithm: whole message at once.
std::uint64_t reference_siphash(int c, int d, std::uint64_t k0, std::uint64_t k1,
                                const std::vector<unsigned char>& msg) {
  auto rotl = [](std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); };
  // The four state words start as the key halves XORed with fixed constants, two words per key
  // half.
  std::uint64_t v[4] = {k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL,
                        k0 ^ 0x6c7967656e657261ULL, k1 ^ 0x7465646279746573ULL};
  auto sipround = [&] {
    v[0] += v[1]; v[1] = rotl(v[1], 13); v[1] ^= v[0]; v[0] = rotl(v[0], 32);
    v[2] += v[3]; v[3] = rotl(v[3], 16); v[3] ^= v[2];
    v[0] += v[3]; v[3] = rotl(v[3], 21); v[3] ^= v[0];
    v[2] += v[1]; v[1] = rotl(v[1], 17); v[1] ^= v[2]; v[2] = rotl(v[2], 32);
  };
  std::vector<unsigned char> padded = msg;
  while (padded.size() % 8 != 7) padded.push_back(0);
  padded.push_back(static_cast<unsigned char>(msg.size() & 0xFF));
  for (std::size_t i = 0; i < padded.size(); i += 8) {
    std::uint64_t m = 0;
    // Each 8-byte word is read little-endian: the loop starts at byte i+7, so that byte ends up in
    // the top bits.
    for (int j = 7; j >= 0; --j) m = (m << 8) | padded[i + j];
    v[3] ^= m;
    // The hash runs c rounds per message word here and d rounds after the finalization XOR, which
    // gives the 1-3 and 2-4 variants.
    for (int r = 0; r < c; ++r) sipround();
    v[0] ^= m;
  }
  v[2] ^= 0xff;
  for (int r = 0; r < d; ++r) sipround();
  return v[0] ^ v[1] ^ v[2] ^ v[3];
}

std::vector<unsigned char> counting(std::size_t n) {
  std::vector<unsigned char> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(i);
  return v;
}

template <class H>
std::uint64_t hash_in_pieces(H hasher, const std::vector<unsigned char>& msg, std::size_t piece) {
  for (std::size_t i = 0; i < msg.size(); i += piece) {
    // The last piece is cut to what remains. For example, 69 bytes in pieces of 13 give five full
    // pieces and one of 4.
    hasher.update(std::span(msg).subspan(i, std::min(piece, msg.size() - i)));
  }
  return hasher.finish();
}

TEST(SipHash, TwoFourMatchesThePublishedVectors) {
  const std::uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
  util::SipHasher24 empty(k0, k1);
  EXPECT_EQ(empty.finish(), 0x726fdb47dd0e0e31ULL);
  util::SipHasher24 fifteen(k0, k1);
  fifteen.update(counting(15));
  EXPECT_EQ(fifteen.finish(), 0xa129ca6149be45e5ULL);
}

TEST(SipHash, OneThreeAgreesWithReferenceForEveryLengthAndSplit) {
  for (std::size_t n = 0; n < 70; ++n) {
    const auto msg = counting(n);
    const auto expected = reference_siphash(1, 3, 0, 0, msg);
    // A piece of 100 is longer than every message, so it hashes the whole message in one update,
    // while 1 feeds a single byte per call.
    for (std::size_t piece : {1u, 3u, 8u, 13u, 100u}) {
      EXPECT_EQ(hash_in_pieces(util::SipHasher13(0, 0), msg, piece), expected) << n << " " << piece;
    }
  }
}

}  // namespace
