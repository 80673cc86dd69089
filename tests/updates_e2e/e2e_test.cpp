// The update commands with the real self-updater against a local HTTPS server.
#include <gtest/gtest.h>

#include <memory>

#include "fixtures.hpp"
#include "platform/sim/manual_clock.hpp"
#include "shell/sim/sim_app.hpp"
#include "tls_server.hpp"
#include "updates/native_updater.hpp"
#include "updates/updates.hpp"

namespace updates::testing {
namespace {

using json = nlohmann::ordered_json;

// Each test gets its own temporary folder holding a self-signed certificate, a local HTTPS server
// using it, a minisign key pair and an installed version 2.2.0 under opt. The app is configured
// with the server's endpoint and the public key. Its updater comes from settings that add the
// test's CA file, the installed executable and short time limits.
class UpdaterE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both tools run as child processes to make certificates, keys and signatures, so the whole
    // suite is skipped if either is missing.
    if (!have_tool("minisign") || !have_tool("openssl"))
      GTEST_SKIP() << "minisign and openssl are needed (scripts/setup.sh installs them)";
    // PENDING and INSTALLING are process-wide, so they are cleared before each test, after it, and
    // before each case within a test.
    reset();
    make_certificate(dir.path());
    server = std::make_unique<TlsServer>((dir.path() / "cert.pem").string(),
                                         (dir.path() / "key.pem").string());
    key = make_minisign_key(dir.path(), "release");
    fs::create_directories(dir.path() / "opt");
    exe = make_install(dir.path() / "opt", "2.2.0");

    shell::AppConfig config;
    config.version = "2.2.0";
    config.updater.endpoints = {server->url("/updater.json")};
    // The public key file's whole text is passed in base64.
    config.updater.public_key = base64(key.public_text());
    app = std::make_unique<shell::sim::SimApp>(config, platform::Platform{}, clock);
    settings = settings_from(config);
    // Without this file the throw-away certificate is not trusted, as the last test shows.
    settings.ca_file = (dir.path() / "cert.pem").string();
    settings.executable = exe;
    // Short limits make the stalling cases end quickly: a check gives up after 3 s in total, and a
    // download after it has been too slow for 2 s.
    settings.check_limits.total_timeout = std::chrono::seconds(3);
    settings.download_limits.low_speed_time = std::chrono::seconds(2);
    use_settings(settings);
  }
  void TearDown() override { reset(); }

  // Takes PENDING's lock before touching the pending update, the same lock the updater code holds.
  static void reset() {
    std::lock_guard lock(PENDING.mutex);
    PENDING.update.reset();
    INSTALLING.store(false);
  }
  // Stores a factory in the app state that builds a native updater from a copy of s, so a test can
  // swap settings between commands, as the endpoint test does.
  void use_settings(NativeSettings s) {
    app->state().put(std::make_shared<UpdaterFactory>(UpdaterFactory{
        [s](shell::App&) { return make_native_updater(s); }}));
  }

  // Serves a release description for `version` whose archive is at /release.tar.gz.
  void publish(const std::string& version, const std::string& signature_text,
               const char* platform = "linux-x86_64") {
    // The signature field carries the whole .minisig text in base64. Passing another platform
    // leaves this machine's entry missing.
    json release = {{"version", version},
                    {"notes", "New things"},
                    {"pub_date", "2026-01-05T10:00:00Z"},
                    {"platforms",
                     {{platform,
                       {{"url", server->url("/release.tar.gz")}, {"signature", base64(signature_text)}}}}}};
    server->set("/updater.json", {200, release.dump()});
  }
  void serve_archive(const std::string& bytes, bool send_length = true, bool stall = false) {
    // With send_length false, progress totals become null; stall holds the body back so the
    // client's time limits fire.
    server->set("/release.tar.gz", {200, bytes, send_length, stall});
  }
  // Returns the payloads of sent events with this name, in the order sent.
  std::vector<json> payloads(const std::string& event) const {
    std::vector<json> out;
    for (const auto& e : app->sent_events())
      if (e.event == event) out.push_back(e.payload);
    return out;
  }

  TempDir dir;
  std::unique_ptr<TlsServer> server;
  MinisignKey key;
  fs::path exe;
  NativeSettings settings;
  platform::sim::ManualClock clock;
  std::unique_ptr<shell::sim::SimApp> app;
};

TEST_F(UpdaterE2E, NewerReleaseInstallsAndTheRestartedProgramIsTheNewVersion) {
  struct Case {
    const char* what;
    bool legacy;
    bool send_length;
  };
  // Different versions per case let the restarted program's output show which archive was
  // installed.
  const Case cases[] = {{"prehashed signature, with a length", false, true},
                        {"legacy signature, no length", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    app->clear_events();
    const std::string version = c.legacy ? "2.4.0" : "2.3.0";
    auto archive = release_archive(version);
    publish(version, minisign_sign(key, archive, c.legacy, release_comment(version)));
    serve_archive(archive, c.send_length);
    int restarts = app->restart_count();

    // On success the app restarts once, the executable at the same path is replaced, and the
    // events below are sent.
    auto result = install_app_update(*app);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(app->restart_count(), restarts + 1);
    // The program at the same path, started again, is the new one.
    EXPECT_EQ(run_command({exe.string()}).output, version);
    std::vector<std::string> left;
    // Only the bundle folder remains beside it, so no staging or leftover folder is kept.
    for (const auto& e : fs::directory_iterator(dir.path() / "opt")) left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"quorvel"});

    auto sent = app->sent_events();
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent.front().event, kAvailableEvent);
    EXPECT_EQ(sent.front().payload, json({{"version", version}, {"currentVersion", "2.2.0"}, {"notes", "New things"}}));
    EXPECT_EQ(sent.back().event, kInstalledEvent);
    auto progress = payloads(kProgressEvent);
    ASSERT_FALSE(progress.empty());
    // The available event comes first and the installed event last, so every event in between must
    // be a progress report.
    EXPECT_EQ(progress.size(), sent.size() - 2);
    // The last report counts the whole archive.
    EXPECT_EQ(progress.back()["downloaded"], archive.size());
    for (const auto& p : progress)
      EXPECT_EQ(p["total"], c.send_length ? json(archive.size()) : json(nullptr));
  }
  // Requests accumulate across both cases; the first two come from the first case's check and
  // download, each with its own Accept header.
  auto requests = server->requests();
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/updater.json");
  EXPECT_EQ(requests[0].accept, "application/json");
  EXPECT_EQ(requests[1].path, "/release.tar.gz");
  EXPECT_EQ(requests[1].accept, "application/octet-stream");
}

TEST_F(UpdaterE2E, ArchivesThatFailAreNeverInstalled) {
  // Every case must fail with its own error and leave the install folder, the pending update, the
  // events and the restart count unchanged.
  auto other = make_minisign_key(dir.path(), "other");
  const auto good = release_archive("2.3.0");
  auto sign = [](const MinisignKey& k, const std::string& data, const std::string& version = "2.3.0") {
    return minisign_sign(k, data, false, release_comment(version));
  };
  const auto good_sig = sign(key, good);
  auto tampered = good;
  // Flipping one bit in the middle of the archive invalidates the signature over it.
  tampered[tampered.size() / 2] ^= 0x01;
  auto edited_comment = good_sig;
  // tc points just past the newline before the trusted comment. The replacement rewrites that line
  // up to its next newline, leaving the signature over the comment stale.
  auto tc = edited_comment.find("\ntrusted comment: ") + 1;
  edited_comment.replace(tc, edited_comment.find('\n', tc) - tc, "trusted comment: quorvel 2.3.0 edited");
  // The third entry names a path two levels above the bundle folder.
  const auto escaping = make_tgz({{ArchiveEntry::Kind::Dir, "quorvel", "", 0755},
                                  {ArchiveEntry::Kind::File, "quorvel/quorvel", fake_program_bytes(), 0755},
                                  {ArchiveEntry::Kind::File, "quorvel/../../escaped", "x", 0644}});
  const auto no_program = make_tgz({{ArchiveEntry::Kind::Dir, "quorvel", "", 0755},
                                    {ArchiveEntry::Kind::File, "quorvel/version", "2.3.0", 0644}});
  // Each link stays inside the bundle when read alone; followed through each other they climb
  // out of the bundle, the staging folder and the install folder, to the test's own folder.
  std::vector<ArchiveEntry> chain = {{ArchiveEntry::Kind::Dir, "quorvel", "", 0755},
                                     {ArchiveEntry::Kind::File, "quorvel/quorvel", fake_program_bytes(), 0755},
                                     {ArchiveEntry::Kind::Symlink, "quorvel/e", ".", 0777},
                                     {ArchiveEntry::Kind::Symlink, "quorvel/u1", "e/..", 0777}};
  // e resolves to the bundle and u1 to the bundle's parent, and each u(i) adds one more parent
  // step through u(i-1). So u4 lies four folders above the bundle.
  for (int i = 2; i <= 6; ++i)
    chain.push_back({ArchiveEntry::Kind::Symlink, "quorvel/u" + std::to_string(i),
                     "u" + std::to_string(i - 1) + "/..", 0777});
  chain.push_back({ArchiveEntry::Kind::File, "quorvel/u4/escaped", "x", 0644});
  const auto link_chain = make_tgz(chain);
  chain.pop_back();  // the bundle marker, which the installer adds, put through the chain
  chain.push_back({ArchiveEntry::Kind::Symlink, "quorvel/.quorvel-bundle", "u4/escaped", 0777});
  const auto marker_chain = make_tgz(chain);
  // A validly signed older archive that the description names 9.9.9; its trusted comment still
  // says 2.1.0.
  const auto older = release_archive("2.1.0");
  struct Case {
    const char* what;
    std::string served;     // archive bytes served
    std::string signature;  // .minisig text in the release description
    std::string offered;    // the version the release description names
    bool served_at_all;
    bool stall;
    std::string error;      // expected text, or a part of curl's text for the stall
  };
  const Case cases[] = {
      {"tampered archive", tampered, good_sig, "2.3.0", true, false, "signature verification failed"},
      {"signed by another key", good, sign(other, good), "2.3.0", true, false,
       "the signature was made with a different key than the configured one"},
      {"edited trusted comment", good, edited_comment, "2.3.0", true, false,
       "the trusted comment's signature does not verify"},
      {"archive missing", "", good_sig, "2.3.0", false, false,
       "`Download request failed with status: 404 Not Found`"},
      {"stalled download", good, good_sig, "2.3.0", true, true, "too slow"},
      {"path escaping its folder", escaping, sign(key, escaping), "2.3.0", true, false,
       "invalid updater binary format"},
      {"chain of links leaving the bundle", link_chain, sign(key, link_chain), "2.3.0", true, false,
       "invalid updater binary format"},
      {"bundle marker through a chain of links", marker_chain, sign(key, marker_chain), "2.3.0", true,
       false, "invalid updater binary format"},
      {"no program inside", no_program, sign(key, no_program), "2.3.0", true, false,
       "binary for the current target not found in the archive"},
      {"older signed release offered as 9.9.9", older, sign(key, older, "2.1.0"), "9.9.9", true, false,
       "the signature is for version 2.1.0, not the offered 9.9.9"},
      {"signed for another version than offered", good, sign(key, good, "2.4.0"), "2.3.0", true, false,
       "the signature is for version 2.4.0, not the offered 2.3.0"},
      {"trusted comment without a version", good, minisign_sign(key, good), "2.3.0", true, false,
       "the signature's trusted comment names no release version"},
  };
  // Records every path and file content under opt, so each case can show nothing there was
  // written.
  const auto before = snapshot(dir.path() / "opt");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    app->clear_events();
    publish(c.offered, c.signature);
    if (c.served_at_all) serve_archive(c.served, true, c.stall);
    else server->set("/release.tar.gz", {404, "not here"});

    auto result = install_app_update(*app);
    ASSERT_FALSE(result.ok());
    // Matched as a substring because transport errors arrive inside curl's longer wording.
    EXPECT_NE(result.error().find(c.error), std::string::npos) << result.error();
    EXPECT_FALSE(INSTALLING.load());
    // A failed install keeps the update found by its check, so it can be retried.
    EXPECT_TRUE(get_available_update());  // still pending for a retry
    EXPECT_EQ(snapshot(dir.path() / "opt"), before);
    // Neither place the escaping entries aim at may exist afterwards.
    EXPECT_FALSE(fs::exists(dir.path() / "escaped"));
    EXPECT_FALSE(fs::exists(dir.path().parent_path() / "escaped"));
    EXPECT_EQ(app->restart_count(), 0);
    EXPECT_TRUE(payloads(kInstalledEvent).empty());
  }
}

TEST_F(UpdaterE2E, ChecksAnswerNothingOrTheirErrorAndChangeNothing) {
  // Each case must answer null or its error, send no event and leave no update pending.
  const auto sig = minisign_sign(key, release_archive("2.3.0"), false, release_comment("2.3.0"));
  struct Case {
    const char* what;
    std::function<void()> serve;
    std::optional<std::string> error;  // nullopt: the answer is null
  };
  const Case cases[] = {
      {"equal version", [&] { publish("2.2.0", sig); }, std::nullopt},
      {"older version", [&] { publish("2.1.0", sig); }, std::nullopt},
      {"no entry for this platform", [&] { publish("2.3.0", sig, "darwin-x86_64"); },
       "the platform `linux-x86_64` was not found in the response `platforms` object"},
      {"endpoint answers 404", [&] { server->set("/updater.json", {404, "no"}); },
       "Could not fetch a valid release JSON from the remote"},
      {"endpoint answers no JSON", [&] { server->set("/updater.json", {200, "<html>"}); },
       "Could not fetch a valid release JSON from the remote"},
      {"description nested 100,000 deep",
       [&] {
         // Deep nesting in a body that is otherwise valid is refused with the same message as any
         // other invalid description.
         server->set("/updater.json", {200, R"({"version":"2.3.0","platforms":{"linux-x86_64":)" +
                                                std::string(100'000, '[') + std::string(100'000, ']') + "}}"});
       },
       "Could not fetch a valid release JSON from the remote"},
      {"endpoint stalls", [&] { server->set("/updater.json", {200, std::string(64, ' '), true, true}); },
       "Operation timed out"},
  };
  const auto before = snapshot(dir.path() / "opt");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    app->clear_events();
    c.serve();
    auto result = check_app_update(*app);
    if (c.error) {
      ASSERT_FALSE(result.ok());
      EXPECT_NE(result.error().find(*c.error), std::string::npos) << result.error();
    } else {
      ASSERT_TRUE(result.ok()) << result.error();
      EXPECT_TRUE(result->is_null());
    }
    EXPECT_TRUE(app->sent_events().empty());
    EXPECT_FALSE(get_available_update());
  }
  EXPECT_EQ(snapshot(dir.path() / "opt"), before);
}

TEST_F(UpdaterE2E, InsecureOrUntrustedEndpointsAreRefused) {
  // A plain http endpoint, an empty endpoint list and an untrusted certificate are each refused.
  auto plain = settings;
  plain.endpoints = {"http://127.0.0.1:" + std::to_string(server->port()) + "/updater.json"};
  use_settings(plain);
  auto r = check_app_update(*app);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "The configured updater endpoint must use a secure protocol like `https`.");

  auto none = settings;
  none.endpoints.clear();
  use_settings(none);
  EXPECT_EQ(check_app_update(*app).error(), "Updater does not have any endpoints set.");

  // Our throw-away certificate is not trusted without the test's CA file.
  auto untrusted = settings;
  untrusted.ca_file.clear();
  use_settings(untrusted);
  // A valid newer release is published, so the certificate is the only thing that can make this
  // check fail.
  publish("2.3.0", minisign_sign(key, release_archive("2.3.0"), false, release_comment("2.3.0")));
  r = check_app_update(*app);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("certificate"), std::string::npos) << r.error();
}

}  // namespace
}  // namespace updates::testing
