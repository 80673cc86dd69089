// quorvel-automation (builds made for tests only): the program, also serving the component
// gallery under /gallery/. With --automation it accepts WebKitWebDriver's session (see
// docs/engine-tests.md). QUORVEL_TEST_UPDATE_ENDPOINT, QUORVEL_TEST_UPDATE_CA and
// QUORVEL_TEST_UPDATE_PUBKEY (base64 of a minisign public-key file) point the updater at a
// test server, its certificate authority and the key that signs its archives.
// QUORVEL_TEST_SITE_PROXY (an http:// proxy address) carries the pages' own loads, and
// QUORVEL_TEST_SITE_CERT (a PEM file) is accepted for the built-in product site's host, so a
// local server can answer for that site.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_context.hpp"
#include "config/build_settings.hpp"
#include "quorvel/desktop.hpp"
#include "shell/gtk/automation/automation.hpp"

namespace shell {
std::span<const EmbeddedAsset> gallery_assets();
}

namespace {

// The product's files and the gallery's, in one table sorted by path.
std::vector<shell::EmbeddedAsset> served_assets() {
  std::vector<shell::EmbeddedAsset> files;
  for (const auto& f : shell::embedded_assets()) files.push_back(f);
  for (const auto& f : shell::gallery_assets()) files.push_back(f);
  std::sort(files.begin(), files.end(), [](const shell::EmbeddedAsset& a, const shell::EmbeddedAsset& b) {
    return std::strcmp(a.path, b.path) < 0;
  });
  return files;
}

// "https://host[:port]" (the build checks that form) -> "host".
std::string site_host() {
  std::string_view url = config::build::kSiteUrl;
  url.remove_prefix(std::string_view("https://").size());
  return std::string(url.substr(0, url.find(':')));
}

shell::gtk::SiteRoute site_route() {
  const char* proxy = std::getenv("QUORVEL_TEST_SITE_PROXY");
  const char* certificate = std::getenv("QUORVEL_TEST_SITE_CERT");
  return {proxy ? proxy : "", site_host(), certificate ? certificate : ""};
}

}  // namespace

constexpr std::string_view kAutomationFlag = "--automation";

int main(int argc, char** argv) {
  const bool automation =
      std::any_of(argv + 1, argv + argc, [](const char* a) { return std::string_view(a) == kAutomationFlag; });
  const std::vector<shell::EmbeddedAsset> files = served_assets();
  shell::gtk::Automation remote;

  quorvel::DesktopOptions options;
  options.assets = files;
  options.also_accepted = std::span(&kAutomationFlag, 1);
  if (automation) {
    remote.route_site(site_route());
    options.web_extension = &remote;
  }
  const char* endpoint = std::getenv("QUORVEL_TEST_UPDATE_ENDPOINT");
  const char* ca = std::getenv("QUORVEL_TEST_UPDATE_CA");
  const char* key = std::getenv("QUORVEL_TEST_UPDATE_PUBKEY");
  if (endpoint || ca || key) {
    options.run.build_context = [endpoint, ca, key]() -> util::Result<shell::AppConfig> {
      auto config = config::build_app_context();
      if (!config) return config;
      if (endpoint && *endpoint) config->updater.endpoints = {endpoint};
      if (ca && *ca) config->updater.ca_file = ca;
      if (key && *key) config->updater.public_key = key;
      return config;
    };
  }
  return quorvel::run_desktop(argc, argv, std::move(options));
}
