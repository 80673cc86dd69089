/*
 * Implements the desktop SelfUpdater. check asks each configured endpoint in turn for a release
 * description; the first one that parses becomes an offer when it is newer and has this platform's
 * url and signature. download_and_install checks the signature's trusted comment against the
 * offer, downloads the archive to a private file beside the install folder, verifies that file and
 * hands it to the installer. make_native_updater validates the settings before building the
 * updater behind a shared_ptr, which the shared_from_this call in check relies on.
 * running_executable caches the program's path on its first call.
 */
#include "updates/native_updater.hpp"

#include "shell/app_config.hpp"
#include "updates/minisign.hpp"
#include "updates/progress.hpp"
#include "updates/release.hpp"

namespace updates {

namespace {

class NativeUpdater final : public SelfUpdater {
 public:
  NativeUpdater(NativeSettings settings, minisign::PublicKey key, SemVer current)
      : settings_(std::move(settings)), key_(key), current_(std::move(current)) {}

  util::Result<std::optional<Update>> check() override {
    // Only endpoints that fail to fetch or parse move on to the next, and the error returned is
    // the one from the last of them.
    util::Error last = util::err(kInvalidRelease);
    for (const auto& endpoint : settings_.endpoints) {
      auto release = fetch_release(endpoint);
      if (!release) {
        last = util::err(release.error());
        continue;
      }
      auto offer = offer_for(*release, current_, settings_.platform);
      // A newer release without this platform's entry, url or signature ends the check here
      // instead of trying further endpoints.
      if (!offer) return util::err(offer.error());
      // A release that is not newer also ends the check, so later endpoints are not asked.
      if (!*offer) return std::optional<Update>();
      const auto& o = **offer;
      return std::optional<Update>(Update{o.version, settings_.current_version, o.notes, o.url,
                                          o.signature, shared_from_this()});
    }
    return last;
  }

  util::Result<void> download_and_install(const Update& update, const ChunkFn& on_chunk,
                                          const DoneFn& on_done) override {
    // The install folder is resolved first, so its failure stops the call before any download.
    auto folder = install_folder(executable());
    if (!folder) return util::err(folder.error());
    auto signature = minisign::parse_signature(update.signature);
    if (!signature) return util::err(signature.error());
    // The comment is checked against the offer before anything is fetched; verifying the
    // archive below proves that this is the comment that was signed.
    if (auto v = check_signed_version(signature->trusted_comment, update.version, current_); !v)
      return v;
    // Downloaded to a private file beside the bundle, and verified and unpacked from there.
    auto file = PrivateFile::create_in(folder->parent_path());
    if (!file) return util::err(file.error());

    // Progress is coalesced before it reaches on_chunk; the flush after the request delivers the
    // bytes still pending, so the reported sum matches what arrived.
    ProgressCoalescer progress(on_chunk, util::system_clock());
    HttpRequest request{update.url, "application/octet-stream", settings_.ca_file,
                        settings_.download_limits, file->fd(),
                        [&](std::uint64_t n, std::optional<std::uint64_t> total) {
                          progress.add(n, total);
                        }};
    auto response = http_get(request);
    progress.flush();
    // on_done runs whether or not the request succeeded.
    if (on_done) on_done();
    if (!response) return util::err(response.error());
    if (response->status < 200 || response->status > 299)
      return util::err("`Download request failed with status: " + status_text(response->status) +
                       "`");

    // Verification reads the downloaded file through its descriptor, and only a verified file
    // reaches the installer.
    auto verified = minisign::verify_file(key_, *signature, file->fd());
    if (!verified) return verified;
    return install_archive_file(file->fd(), *folder, executable().filename().string(),
                                settings_.extract_limits);
  }

 private:
  const std::filesystem::path& executable() const {
    // An empty configured path falls back to the cached /proc/self/exe target.
    return settings_.executable.empty() ? running_executable() : settings_.executable;
  }

  util::Result<Release> fetch_release(const std::string& endpoint) {
    // With no descriptor and no progress callback, the response body is returned in memory for
    // parsing.
    auto response = http_get({endpoint, "application/json", settings_.ca_file,
                              settings_.check_limits, -1, nullptr});
    if (!response) return util::err(response.error());
    if (response->status < 200 || response->status > 299) return util::err(kInvalidRelease);
    const auto& body = response->body;
    return parse_release(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
  }

  NativeSettings settings_;
  minisign::PublicKey key_;
  SemVer current_;
};

}  // namespace

NativeSettings settings_from(const shell::AppConfig& config) {
  NativeSettings s;
  s.endpoints = config.updater.endpoints;
  s.public_key = config.updater.public_key;
  s.ca_file = config.updater.ca_file;
  s.current_version = config.version;
  return s;
}

util::Result<std::shared_ptr<SelfUpdater>> make_native_updater(NativeSettings settings) {
  if (settings.endpoints.empty()) return util::err("Updater does not have any endpoints set.");
  for (const auto& e : settings.endpoints)
    if (!e.starts_with("https://"))
      return util::err("The configured updater endpoint must use a secure protocol like `https`.");
  auto key = minisign::parse_public_key(settings.public_key);
  if (!key) return util::err(key.error());
  auto current = SemVer::parse(settings.current_version);
  if (!current) return util::err("invalid current version: " + settings.current_version);
  (void)running_executable();
  return std::shared_ptr<SelfUpdater>(
      std::make_shared<NativeUpdater>(std::move(settings), *key, std::move(*current)));
}

void remove_interrupted_installs() {
  if (auto folder = install_folder(running_executable())) remove_stale_staging(folder->parent_path());
}

const std::filesystem::path& running_executable() {
  static const std::filesystem::path path = [] {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    // A failed read caches an empty path for the rest of the process.
    return ec ? std::filesystem::path() : p;
  }();
  return path;
}

}  // namespace updates
