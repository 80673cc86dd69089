#pragma once
// Minisign public keys and signatures (Ed25519), checked with libsodium. Both the prehashed
// ("ED", BLAKE2b-512 of the file) and the legacy ("Ed", the file itself) forms are accepted;
// the trusted comment's global signature must verify too.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace updates::minisign {

struct PublicKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> key{};
};

struct Signature {
  bool prehashed = true;
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<unsigned char, 64> global_signature{};
};

// Accepts the key file's text, its base64, or the bare key line.
util::Result<PublicKey> parse_public_key(std::string_view value);
// Accepts the four-line signature file's text or its base64.
util::Result<Signature> parse_signature(std::string_view value);
util::Result<void> verify(const PublicKey& key, const Signature& sig,
                          std::span<const unsigned char> data);
// The same for the whole file open at `fd` (read with pread, so its offset is not moved).
util::Result<void> verify_file(const PublicKey& key, const Signature& sig, int fd);

}  // namespace updates::minisign
