/*
 * Parses minisign public keys and signatures and checks data against them with libsodium's
 * Ed25519. Keys and signatures may be given as the file text or as base64 of it. verify and
 * verify_file first compare key ids. They then check the main signature over the data, or over its
 * BLAKE2b digest in the prehashed form, and the global signature over the signature bytes followed
 * by the trusted comment.
 */
#include "updates/minisign.hpp"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include <sodium.h>

namespace updates::minisign {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

std::optional<std::vector<unsigned char>> base64(std::string_view text) {
  // Room for three bytes per four characters plus slack. The whole input must be consumed, so
  // trailing characters, spaces included, fail.
  std::vector<unsigned char> out(text.size() / 4 * 3 + 3);
  std::size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(len);
  return out;
}

// Splits at "\n" and drops one "\r" before it. Inner empty lines are kept, while a final newline
// adds no empty line: "a\n\n" gives "a", "".
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

// The text itself when it starts like a minisign file, else its base64 decoding.
std::optional<std::string> file_text(std::string_view value) {
  if (value.starts_with(kUntrusted)) return std::string(value);
  auto decoded = base64(value);
  if (!decoded) return std::nullopt;
  std::string text(decoded->begin(), decoded->end());
  // The decoded text must also start like a minisign file, so base64 of anything else is refused.
  if (!std::string_view(text).starts_with(kUntrusted)) return std::nullopt;
  return text;
}

util::Error bad_key(const std::string& reason) {
  return util::err("invalid minisign public key: " + reason);
}
util::Error bad_signature() { return util::err("invalid minisign signature"); }

}  // namespace

util::Result<PublicKey> parse_public_key(std::string_view value) {
  // Trailing newlines and spaces are trimmed so a pasted key still parses.
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r' || value.back() == ' '))
    value.remove_suffix(1);
  // The key id in the file's comment line is written without leading zeros, so the file's
  // length says nothing; only the key line counts.
  std::string key_line(value);
  // A bare key line is base64 whose decoding is binary, so file_text refuses it and the value
  // itself is used as the key line.
  if (auto text = file_text(value)) {
    auto ls = lines(*text);
    if (ls.size() < 2) return bad_key("the key file has no key line");
    key_line = std::string(ls[1]);
  }
  auto raw = base64(key_line);
  if (!raw) return bad_key("the key line is not base64");
  // 42 bytes: two for the algorithm, an 8-byte key id and a 32-byte key.
  if (raw->size() != 42)
    return bad_key("the key is " + std::to_string(raw->size()) + " bytes, not 42");
  if ((*raw)[0] != 'E' || (*raw)[1] != 'd') return bad_key("the key is not an Ed25519 key");
  PublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

util::Result<Signature> parse_signature(std::string_view value) {
  auto text = file_text(value);
  if (!text) return bad_signature();
  auto ls = lines(*text);
  while (!ls.empty() && ls.back().empty()) ls.pop_back();
  if (ls.size() != 4 || !ls[2].starts_with(kTrusted)) return bad_signature();
  auto sig = base64(ls[1]);
  auto global = base64(ls[3]);
  // 74 bytes: two algorithm bytes, an 8-byte key id and the 64-byte signature.
  if (!sig || sig->size() != 74 || !global || global->size() != 64) return bad_signature();
  Signature out;
  if ((*sig)[0] != 'E' || ((*sig)[1] != 'D' && (*sig)[1] != 'd')) return bad_signature();
  // "ED" marks the prehashed form and "Ed" the legacy one.
  out.prehashed = (*sig)[1] == 'D';
  std::memcpy(out.key_id.data(), sig->data() + 2, 8);
  std::memcpy(out.signature.data(), sig->data() + 10, 64);
  out.trusted_comment = std::string(ls[2].substr(kTrusted.size()));
  std::memcpy(out.global_signature.data(), global->data(), 64);
  return out;
}

namespace {

// Both signatures over `message`: the file's digest (prehashed) or the file itself (legacy).
util::Result<void> verify_message(const PublicKey& key, const Signature& sig,
                                  const unsigned char* message, std::size_t length) {
  if (crypto_sign_verify_detached(sig.signature.data(), message, length, key.key.data()) != 0)
    return util::err("signature verification failed");
  // The global signature covers the 64 signature bytes followed by the comment without its
  // "trusted comment: " prefix, so a comment cannot be moved to another signature.
  std::vector<unsigned char> global(sig.signature.begin(), sig.signature.end());
  global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), global.data(), global.size(),
                                  key.key.data()) != 0)
    return util::err("the trusted comment's signature does not verify");
  return {};
}

util::Result<void> check_key(const PublicKey& key, const Signature& sig) {
  // libsodium must be set up before any other call; a repeated call does no harm.
  if (sodium_init() < 0) return util::err("failed to initialise the signature checker");
  // A different key id is refused before any check, with a clearer message than a failed
  // verification.
  if (key.key_id != sig.key_id)
    return util::err("the signature was made with a different key than the configured one");
  return {};
}

}  // namespace

util::Result<void> verify(const PublicKey& key, const Signature& sig,
                          std::span<const unsigned char> data) {
  if (auto k = check_key(key, sig); !k) return k;
  if (!sig.prehashed) return verify_message(key, sig, data.data(), data.size());
  unsigned char digest[crypto_generichash_BYTES_MAX];
  // The prehashed form signs the 64-byte BLAKE2b digest of the whole data, unkeyed.
  crypto_generichash(digest, sizeof digest, data.data(), data.size(), nullptr, 0);
  return verify_message(key, sig, digest, sizeof digest);
}

util::Result<void> verify_file(const PublicKey& key, const Signature& sig, int fd) {
  if (auto k = check_key(key, sig); !k) return k;
  struct stat st {};
  if (fstat(fd, &st) != 0) return util::err(std::strerror(errno));
  // Reads use explicit offsets, so the descriptor's current position does not matter.
  const auto size = static_cast<std::size_t>(st.st_size);
  if (!sig.prehashed) {
    // The legacy form signs the bytes themselves: mapped, not read into memory.
    if (size == 0) return verify_message(key, sig, nullptr, 0);
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) return util::err(std::strerror(errno));
    madvise(map, size, MADV_SEQUENTIAL);
    auto r = verify_message(key, sig, static_cast<const unsigned char*>(map), size);
    munmap(map, size);
    return r;
  }
  crypto_generichash_state state;
  unsigned char digest[crypto_generichash_BYTES_MAX];
  crypto_generichash_init(&state, nullptr, 0, sizeof digest);
  // Hashes the file in 1 MiB blocks from offset 0 until a read returns 0, retrying on EINTR.
  std::vector<unsigned char> block(1 << 20);
  for (off_t at = 0;;) {
    ssize_t n = pread(fd, block.data(), block.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return util::err(std::strerror(errno));
    if (n == 0) break;
    crypto_generichash_update(&state, block.data(), static_cast<std::size_t>(n));
    at += n;
  }
  crypto_generichash_final(&state, digest, sizeof digest);
  return verify_message(key, sig, digest, sizeof digest);
}

}  // namespace updates::minisign
