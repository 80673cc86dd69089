/*
 * Serves the front end that is compiled into the program. A table of Brotli-compressed files,
 * sorted by path, is binary-searched. The matching entry, or the index document as a fallback, is
 * decompressed into a string and given a MIME type from its extension. The file also builds the
 * Content-Security-Policy header from the app configuration and the pages' origin.
 */
#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "util/percent.hpp"

namespace shell {
namespace {

constexpr std::string_view kIndex = "/index.html";



// The origin ("https://host[:port]") of an absolute URL, or "" when it has none.
std::string origin_of(std::string_view url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return {};
  auto host_end = url.find_first_of("/?#", scheme_end + 3);
  return std::string(url.substr(0, host_end));
}

}  // namespace

Assets::Assets(std::span<const EmbeddedAsset> files) : files_(files) {}

const EmbeddedAsset* Assets::find(std::string_view path) const {
  // lower_bound needs files_ sorted with this same lexicographic order; in an unsorted table,
  // existing files can be missed.
  auto it = std::lower_bound(files_.begin(), files_.end(), path,
                             [](const EmbeddedAsset& a, std::string_view p) { return a.path < p; });
  // lower_bound returns the first entry not less than path, which may be a neighbour, so equality
  // is checked.
  if (it == files_.end() || it->path != path) return nullptr;
  return &*it;
}

util::Result<ServedAsset> Assets::serve(std::string_view request_path) const {
  // The query and fragment are cut before decoding, so "/a%3Fb?x" looks up "/a?b".
  auto cut = request_path.find_first_of("?#");
  auto decoded = util::percent_decode(request_path.substr(0, cut));
  const EmbeddedAsset* file = decoded ? find(*decoded) : nullptr;
  // A path that does not decode or names no file is answered with the index document, so a route
  // such as "/settings" loads the front end.
  if (!file) file = find(kIndex);
  if (!file) return util::err("the embedded front end has no index document");

  ServedAsset out;
  out.path = file->path;
  out.mime = std::string(mime_type_for(out.path));
  // The body is sized to the recorded raw size, and Brotli gets it as its output buffer.
  out.body.resize(file->raw_size);
  std::size_t decoded_size = file->raw_size;
  auto rc = BrotliDecoderDecompress(file->size, file->data, &decoded_size,
                                    reinterpret_cast<std::uint8_t*>(out.body.data()));
  // BrotliDecoderDecompress updates decoded_size to the bytes it wrote; anything short of raw_size
  // is treated as a corrupt entry.
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != file->raw_size)
    return util::err("embedded asset " + out.path + " is corrupt");
  return out;
}

std::string_view mime_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  // The extension comes from the last path segment only, so "/a.b/file" has none, while
  // "/x/app.min.js" gives ".js".
  auto slash = path.rfind('/');
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    auto ext = name.substr(dot);
    // Matching is case-sensitive: ".PNG" falls through to application/octet-stream.
    for (const auto& [e, type] : kTypes)
      if (e == ext) return type;
  }
  return "application/octet-stream";
}

// Every directive allows 'self' plus app_origin when it is given; only connect-src is widened
// further.
std::string content_security_policy(const AppConfig& config, std::string_view app_origin) {
  std::string self = "'self'";
  if (!app_origin.empty()) self += " " + std::string(app_origin);
  // The native updater's endpoints and the product web site the pages' own update check reads.
  std::string connect = self;
  std::vector<std::string> allowed;
  auto allow = [&](std::string_view url) {
    auto origin = origin_of(url);
    // Schemeless or empty URLs give no origin and add nothing; an origin already added is not
    // repeated, so two endpoints on one host add it once.
    if (origin.empty() || std::find(allowed.begin(), allowed.end(), origin) != allowed.end()) return;
    allowed.push_back(origin);
    connect += " " + origin;
  };
  for (const auto& endpoint : config.updater.endpoints) allow(endpoint);
  allow(config.site_url);
  return "default-src " + self + "; script-src " + self + "; style-src " + self +
         " 'unsafe-inline'; img-src " + self + " data: blob:; font-src " + self +
         " data:; connect-src " + connect +
         "; object-src 'none'; base-uri 'none'; frame-src 'none'; form-action 'none'";
}

}  // namespace shell
