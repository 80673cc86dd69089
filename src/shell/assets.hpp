#pragma once
// The front end compiled into the program: each file stored Brotli-compressed, looked up by
// path and decompressed on request. Served by shell/gtk on the app scheme and by the test host.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "shell/app_config.hpp"
#include "util/result.hpp"

namespace shell {

struct EmbeddedAsset {
  const char* path;           // "/index.html", "/_app/immutable/..."
  const unsigned char* data;  // Brotli stream
  std::size_t size;
  std::size_t raw_size;
};

// The generated table (tools/embed), sorted by path.
std::span<const EmbeddedAsset> embedded_assets();

struct ServedAsset {
  std::string path;  // the file that answered
  std::string mime;
  std::string body;
};

class Assets {
 public:
  explicit Assets(std::span<const EmbeddedAsset> files);  // sorted by path

  // A path naming a file returns that file; any other path returns "/index.html". The query
  // and fragment are ignored and the path is percent-decoded. Errors only on a corrupt table.
  util::Result<ServedAsset> serve(std::string_view request_path) const;

  const EmbeddedAsset* find(std::string_view path) const;

 private:
  std::span<const EmbeddedAsset> files_;
};

std::string_view mime_type_for(std::string_view path);

// The header sent with every page: own scripts only. `app_origin` is the origin the pages are
// served from; the update endpoints' origins may be fetched.
std::string content_security_policy(const AppConfig& config, std::string_view app_origin);

}  // namespace shell
