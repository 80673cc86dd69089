#include "platform/portal/portal_keyboard.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "platform/evdev_codes.hpp"

namespace platform::portal {

namespace {

using std::chrono::milliseconds;

constexpr const char* kRemoteDesktop = "org.freedesktop.portal.RemoteDesktop";
constexpr const char* kSession = "org.freedesktop.portal.Session";
constexpr std::uint32_t kKeyboard = 1;
constexpr std::uint32_t kPersistUntilRevoked = 2;
constexpr milliseconds kQuickLimit{5000};
constexpr milliseconds kConsentLimit{120000};  // the user reads the desktop's question

util::Result<void> answered(const util::Result<std::optional<PortalBus::Response>>& r, const char* step) {
  if (!r) return util::err(std::string("the RemoteDesktop portal failed to ") + step + ": " + r.error());
  if (!*r) return util::err(std::string("the RemoteDesktop portal did not answer to ") + step);
  if ((*r)->code == 1) return util::err("the user refused the synthetic keys");
  if ((*r)->code != 0) return util::err(std::string("the RemoteDesktop portal could not ") + step);
  return {};
}

}  // namespace

PortalKeyboard::PortalKeyboard(PortalBus& bus, std::filesystem::path token_file)
    : bus_(bus), token_file_(std::move(token_file)) {}

PortalKeyboard::~PortalKeyboard() {
  bus_.unsubscribe(closed_);
  std::lock_guard lock(mutex_);
  if (!session_.empty()) (void)bus_.call(kSession, "Close", nullptr, session_.c_str());
}

util::Result<bool> PortalKeyboard::is_key_down(Key) { return false; }

bool PortalKeyboard::is_trusted(bool) { return bus_.version_of(kRemoteDesktop).has_value(); }

std::string PortalKeyboard::read_token() const {
  std::ifstream in(token_file_);
  std::string token;
  std::getline(in, token);
  return token;
}

void PortalKeyboard::write_token(const std::string& token) const {
  const std::filesystem::path temp = token_file_.string() + ".new";
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  const std::string line = token + "\n";
  const bool written = write(fd, line.data(), line.size()) == ssize_t(line.size());
  close(fd);
  if (!written || rename(temp.c_str(), token_file_.c_str()) != 0) unlink(temp.c_str());
}

util::Result<void> PortalKeyboard::start_session() {
  const std::string session_token = bus_.new_token();
  auto created = bus_.request(kRemoteDesktop, "CreateSession",
                              [&](const char* token) {
                                GVariantBuilder b;
                                g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
                                g_variant_builder_add(&b, "{sv}", "handle_token", g_variant_new_string(token));
                                g_variant_builder_add(&b, "{sv}", "session_handle_token",
                                                      g_variant_new_string(session_token.c_str()));
                                return g_variant_new("(@a{sv})", g_variant_builder_end(&b));
                              },
                              kQuickLimit);
  if (auto ok = answered(created, "open a session"); !ok) return ok;
  const std::string session = string_in((*created)->results.get(), "session_handle");
  if (session.empty() || !g_variant_is_object_path(session.c_str()))
    return util::err("the RemoteDesktop portal opened no session");

  const std::string restore = read_token();
  auto selected = bus_.request(kRemoteDesktop, "SelectDevices",
                               [&](const char* token) {
                                 GVariantBuilder b;
                                 g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
                                 g_variant_builder_add(&b, "{sv}", "handle_token", g_variant_new_string(token));
                                 g_variant_builder_add(&b, "{sv}", "types", g_variant_new_uint32(kKeyboard));
                                 g_variant_builder_add(&b, "{sv}", "persist_mode",
                                                       g_variant_new_uint32(kPersistUntilRevoked));
                                 if (!restore.empty())
                                   g_variant_builder_add(&b, "{sv}", "restore_token",
                                                         g_variant_new_string(restore.c_str()));
                                 return g_variant_new("(o@a{sv})", session.c_str(), g_variant_builder_end(&b));
                               },
                               kQuickLimit);
  auto close_it = [&] { (void)bus_.call(kSession, "Close", nullptr, session.c_str()); };
  if (auto ok = answered(selected, "select the keyboard"); !ok) {
    close_it();
    return ok;
  }
  auto started = bus_.request(kRemoteDesktop, "Start",
                              [&](const char* token) {
                                GVariantBuilder b;
                                g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
                                g_variant_builder_add(&b, "{sv}", "handle_token", g_variant_new_string(token));
                                return g_variant_new("(os@a{sv})", session.c_str(), "", g_variant_builder_end(&b));
                              },
                              kConsentLimit);
  if (auto ok = answered(started, "start"); !ok) {
    close_it();
    return ok;
  }
  // A restore token is good for one start: the next run needs the new one.
  if (std::string next = string_in((*started)->results.get(), "restore_token"); !next.empty()) write_token(next);
  session_ = session;
  // The desktop may end the session (the user revoked it); the next paste starts another.
  // The handler runs on the bus thread and must not wait for mutex_.
  auto ended = std::make_shared<std::atomic<bool>>(false);
  session_ended_ = ended;
  bus_.unsubscribe(closed_);
  closed_ = bus_.subscribe(kSession, "Closed", session.c_str(), [ended](GVariant*) { ended->store(true); });
  return {};
}

util::Result<void> PortalKeyboard::prepare_synthetic() {
  std::lock_guard lock(mutex_);
  if (!session_.empty() && !session_ended_->load()) return {};
  session_.clear();
  return start_session();
}

util::Result<void> PortalKeyboard::notify(int evdev, bool down) {
  auto r = bus_.call(kRemoteDesktop, "NotifyKeyboardKeycode",
                     g_variant_new("(o@a{sv}iu)", session_.c_str(), g_variant_new("a{sv}", nullptr), evdev,
                                   down ? 1u : 0u));
  if (!r) return util::err(r.error());
  return {};
}

util::Result<void> PortalKeyboard::post_key(Key key, std::uint8_t modifiers, bool down) {
  if (auto ready = prepare_synthetic(); !ready) return ready;
  std::lock_guard lock(mutex_);
  if (session_.empty() || session_ended_->load()) return util::err("the RemoteDesktop session was closed");
  if (down) {
    pressed_modifiers_.clear();
    const std::pair<std::uint8_t, int> order[] = {{mods::Control, EVDEV_LEFT_CONTROL},
                                                  {mods::Shift, EVDEV_LEFT_SHIFT},
                                                  {mods::Alt, EVDEV_LEFT_ALT},
                                                  {mods::Super, EVDEV_LEFT_SUPER}};
    for (auto [bit, code] : order) {
      if (!(modifiers & bit)) continue;
      if (auto r = notify(code, true); !r) return r;
      pressed_modifiers_.push_back(code);
    }
    return notify(evdev_code(key), true);
  }
  auto r = notify(evdev_code(key), false);
  for (auto it = pressed_modifiers_.rbegin(); it != pressed_modifiers_.rend(); ++it) (void)notify(*it, false);
  pressed_modifiers_.clear();
  return r;
}

}  // namespace platform::portal
