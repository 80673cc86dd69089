/*
 * Checks the minisign parser and verifier against keys and signatures made by the real minisign
 * tool, and skips when the tool is not installed. Each test signs a 17-byte buffer, runs it
 * through check or through the parsers alone, and compares the exact error text.
 */
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "updates/minisign.hpp"

namespace updates::testing {
namespace {

std::span<const unsigned char> bytes(const std::string& s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

// Replaces line `index` (0-based) of a signature file.
std::string with_line(const std::string& sig, std::size_t index, const std::string& line) {
  // Splits on '\n', keeping only lines that end with one, and rejoins each line with its newline;
  // at throws when index is past the last line. For "a\nb\nc\n", index 1 and "X" give "a\nX\nc\n".
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = sig.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(sig.substr(start, nl - start));
  lines.at(index) = line;
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

class MinisignTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_tool("minisign")) GTEST_SKIP() << "minisign is not installed (scripts/setup.sh installs it)";
    key = make_minisign_key(dir.path(), "release");
    other = make_minisign_key(dir.path(), "other");
  }
  util::Result<void> check(const std::string& signature, const std::string& signed_data,
                           const MinisignKey* with = nullptr) {
    // The key is passed as base64 of the whole key file, the form the configuration holds. The
    // error of the first step that fails is returned.
    auto pk = minisign::parse_public_key(base64((with ? *with : key).public_text()));
    if (!pk) return util::err(pk.error());
    auto sig = minisign::parse_signature(signature);
    if (!sig) return util::err(sig.error());
    return minisign::verify(*pk, *sig, bytes(signed_data));
  }

  TempDir dir;
  MinisignKey key, other;
  // Built with an explicit length of 17, so the NUL byte and the two bytes after it are part of
  // the data.
  const std::string data = std::string("archive bytes \x00\x01\x02", 17);
};

TEST_F(MinisignTest, AcceptsPrehashedAndLegacySignaturesAsTextOrBase64) {
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    auto sig = minisign_sign(key, data, legacy);
    EXPECT_TRUE(check(sig, data).ok());
    auto r = check(base64(sig), data);
    EXPECT_TRUE(r.ok()) << r.error();
    // prehashed is false only for the legacy signature.
    EXPECT_EQ(minisign::parse_signature(sig)->prehashed, !legacy);
  }
}

TEST_F(MinisignTest, RefusesWhatDoesNotVerify) {
  auto sig = minisign_sign(key, data);
  std::string tampered = data;
  // Flips the low bit of the fourth byte, turning the 'h' of "archive" into 'i'.
  tampered[3] ^= 1;
  auto other_sig = minisign_sign(other, data);
  auto comment_line = sig.substr(0, sig.find("\ntrusted comment: "));
  struct Case {
    const char* what;
    util::Result<void> result;
    const char* error;
  };
  // Index 2 of the .minisig text is the trusted comment. Replacing it leaves the global signature
  // covering the old comment, so only that check fails.
  Case cases[] = {
      {"one byte changed", check(base64(sig), tampered), "signature verification failed"},
      {"another key's signature", check(base64(other_sig), data),
       "the signature was made with a different key than the configured one"},
      {"edited trusted comment", check(with_line(sig, 2, "trusted comment: version:9.9.9"), data),
       "the trusted comment's signature does not verify"},
      {"legacy signature of changed data", check(minisign_sign(key, data, true), tampered),
       "signature verification failed"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.result.ok());
    EXPECT_EQ(c.result.error(), c.error);
  }
}

TEST_F(MinisignTest, ReadsTheKeyAsFileTextItsBase64OrTheKeyLine) {
  auto text = key.public_text();
  // The second line of the key file: the base64 key without its untrusted comment line.
  auto line = text.substr(text.find('\n') + 1);
  line = line.substr(0, line.find('\n'));
  auto from_text = minisign::parse_public_key(text);
  auto from_base64 = minisign::parse_public_key(base64(text));
  auto from_line = minisign::parse_public_key(line);
  ASSERT_TRUE(from_text.ok() && from_base64.ok() && from_line.ok());
  EXPECT_EQ(from_text->key, from_line->key);
  EXPECT_EQ(from_base64->key_id, from_line->key_id);
  EXPECT_EQ(base64(text).size(), 152u);  // what the configuration holds
}

TEST_F(MinisignTest, RefusesMalformedKeysAndSignatures) {
  auto sig = minisign_sign(key, data);
  const std::string bad_keys[] = {"", "not base64!", base64("untrusted comment: x\n"),
                                  base64("untrusted comment: x\nAAAA\n")};
  for (const auto& k : bad_keys) {
    auto r = minisign::parse_public_key(k);
    ASSERT_FALSE(r.ok()) << k;
    EXPECT_EQ(r.error(), "invalid minisign public key");
  }
  // The last entry drops the final line, the global signature. rfind starts at size - 2 to step
  // over the trailing newline and finds the newline before it, and the + 1 keeps that newline.
  const std::string bad_sigs[] = {"", "garbage", base64("garbage"), with_line(sig, 1, "AAAA"),
                                  with_line(sig, 2, "not a trusted comment"),
                                  with_line(sig, 3, "AAAA"),
                                  sig.substr(0, sig.rfind('\n', sig.size() - 2) + 1)};
  for (const auto& s : bad_sigs) {
    auto r = minisign::parse_signature(s);
    ASSERT_FALSE(r.ok()) << s;
    EXPECT_EQ(r.error(), "invalid minisign signature");
  }
}

}  // namespace
}  // namespace updates::testing
