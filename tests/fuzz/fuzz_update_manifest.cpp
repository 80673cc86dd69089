// What the update host sends: the release description, the signature file in it and its
// trusted comment. Nothing crashes or nests past the bound; an offer is made only for a newer
// release with its url and signature; a signature that parses writes back to one that parses
// the same; a comment's version is accepted for exactly that version.
#include <cstdlib>
#include <string>
#include <string_view>

#include "updates/minisign.hpp"
#include "updates/release.hpp"
#include "util/base64.hpp"

namespace {

const updates::SemVer& running() {
  static const updates::SemVer v = *updates::SemVer::parse("2.2.0");
  return v;
}

std::string encoded(const unsigned char* p, std::size_t n) { return util::base64::encode({p, n}); }

void signature_round_trip(std::string_view text) {
  auto sig = updates::minisign::parse_signature(text);
  if (!sig.ok()) return;
  std::string algorithm = sig->prehashed ? "ED" : "Ed";
  std::string line(algorithm);
  line.append(reinterpret_cast<const char*>(sig->key_id.data()), sig->key_id.size());
  line.append(reinterpret_cast<const char*>(sig->signature.data()), sig->signature.size());
  const std::string rebuilt = "untrusted comment: again\n" +
                              encoded(reinterpret_cast<const unsigned char*>(line.data()), line.size()) +
                              "\ntrusted comment: " + sig->trusted_comment + "\n" +
                              encoded(sig->global_signature.data(), sig->global_signature.size()) + "\n";
  auto again = updates::minisign::parse_signature(rebuilt);
  if (!again.ok() || again->prehashed != sig->prehashed || again->key_id != sig->key_id ||
      again->signature != sig->signature || again->trusted_comment != sig->trusted_comment ||
      again->global_signature != sig->global_signature)
    std::abort();
}

void comment(std::string_view text) {
  auto version = updates::signed_version(text);
  auto zero = *updates::SemVer::parse("0.0.0");
  if (!version) return;
  auto reparsed = updates::SemVer::parse(version->text);
  if (!reparsed || reparsed->text != version->text) std::abort();
  const bool newer = updates::is_newer(*version, zero);
  if (updates::check_signed_version(text, version->text, zero).ok() != newer) std::abort();
  if (updates::check_signed_version(text, version->text + ".1", zero).ok()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0: {
      auto release = updates::parse_release(text);
      if (!release.ok()) return 0;
      auto offer = updates::offer_for(*release, running(), "linux-x86_64");
      if (!offer.ok() || !*offer) return 0;
      if (!updates::is_newer(release->version, running())) std::abort();
      signature_round_trip((*offer)->signature);
      if (auto sig = updates::minisign::parse_signature((*offer)->signature); sig.ok())
        (void)updates::check_signed_version(sig->trusted_comment, (*offer)->version, running());
      return 0;
    }
    case 1:
      signature_round_trip(text);
      return 0;
    default:
      comment(text);
      return 0;
  }
}
