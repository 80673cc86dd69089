/*
 * Provides global hot keys through the GlobalShortcuts portal, plus a fallback that refuses every
 * registration with advice. Each registration appends a Binding and rebuilds everything through
 * bind_all, which closes the current session, creates a new one and binds the full list in one
 * BindShortcuts request. Activated and Deactivated signals from the bus thread find the binding by
 * id within the current session and call its handler as a press or release, while ShortcutsChanged
 * and the BindShortcuts answer record the desktop's trigger descriptions. calls_ serializes
 * registrations and their bus calls; state_ guards bindings_ and session_ for brief reads and
 * writes.
 */
#include "platform/portal/portal_hotkeys.hpp"

#include <algorithm>
#include <utility>

#include "platform/portal/portal_triggers.hpp"

namespace platform::portal {

namespace {

using std::chrono::milliseconds;

constexpr const char* kShortcuts = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kRegistry = "org.freedesktop.host.portal.Registry";
constexpr const char* kSession = "org.freedesktop.portal.Session";
// CreateSession gets no late handler, so an answer that misses this limit counts as no session.
constexpr milliseconds kSessionLimit{5000};
// The desktop may ask the user first; the main thread waits no longer than this, and a later
// answer still brings the assigned triggers.
constexpr milliseconds kBindLimit{2000};

// handle_token names the Request path that request() subscribes to; session_handle_token is added
// only for CreateSession, where it names the session object.
GVariant* handle_options(const char* token, const char* session_token = nullptr) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&b, "{sv}", "handle_token", g_variant_new_string(token));
  if (session_token) g_variant_builder_add(&b, "{sv}", "session_handle_token", g_variant_new_string(session_token));
  return g_variant_builder_end(&b);
}

}  // namespace

// The id becomes the long option in the advice, so "paste-next" yields "--paste-next".
std::string unbound_advice(const std::string& id) {
  return "This desktop gives programs no global shortcuts: bind a key to \"quorvel --" + id +
         "\" in its keyboard settings.";
}

util::Result<void> UnboundHotKeys::register_combo(KeyCombo, HotKeyHandler) {
  // An unnamed combination has no id to advise, so the advice names toggle-popup.
  return util::err(unbound_advice("toggle-popup"));
}

util::Result<void> UnboundHotKeys::register_named(KeyCombo, const HotKeyName& name, HotKeyHandler) {
  return util::err(unbound_advice(name.id));
}

util::Result<std::unique_ptr<PortalHotKeys>> PortalHotKeys::open(PortalBus& bus, const std::string& app_id) {
  // Portals from 1.19 on know a host program only by the id it registered; older ones have no
  // registry and find the id themselves.
  (void)bus.call(kRegistry, "Register", g_variant_new("(s@a{sv})", app_id.c_str(), g_variant_new("a{sv}", nullptr)));
  if (!bus.version_of(kShortcuts)) return util::err("the desktop has no GlobalShortcuts portal");
  return std::unique_ptr<PortalHotKeys>(new PortalHotKeys(bus));
}

PortalHotKeys::PortalHotKeys(PortalBus& bus) : bus_(bus) {
  // Subscriptions cover every session on this connection; the handlers compare against session_,
  // so signals from sessions that bind_all has closed are dropped.
  activated_ = bus_.subscribe(kShortcuts, "Activated", PORTAL_PATH,
                              [this](GVariant* p) { on_signal(p, HotKeyState::Pressed); });
  deactivated_ = bus_.subscribe(kShortcuts, "Deactivated", PORTAL_PATH,
                                [this](GVariant* p) { on_signal(p, HotKeyState::Released); });
  changed_ = bus_.subscribe(kShortcuts, "ShortcutsChanged", PORTAL_PATH, [this](GVariant* p) {
    if (!g_variant_is_of_type(p, G_VARIANT_TYPE("(oa(sa{sv}))"))) return;
    const char* session = nullptr;
    GVariant* shortcuts = nullptr;
    g_variant_get(p, "(&o@a(sa{sv}))", &session, &shortcuts);
    // bindings_ is shared with the main thread, so descriptions are taken under state_, and only
    // for the current session.
    std::lock_guard lock(state_);
    if (session_ == session) take_assigned(shortcuts);
    g_variant_unref(shortcuts);
  });
}

PortalHotKeys::~PortalHotKeys() {
  bus_.unsubscribe(activated_);
  bus_.unsubscribe(deactivated_);
  bus_.unsubscribe(changed_);
  // Subscriptions end first; taking calls_ then waits out any registration still talking to the
  // bus before the session closes.
  std::lock_guard lock(calls_);
  close_session();
}

void PortalHotKeys::on_signal(GVariant* parameters, HotKeyState state) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) return;
  const char* session = nullptr;
  const char* id = nullptr;
  guint64 timestamp = 0;
  g_variant_get(parameters, "(&o&sta{sv})", &session, &id, &timestamp, nullptr);
  HotKeyHandler handler;
  {
    // The handler is copied under state_ and called after the lock is released, so handler code
    // never runs while state_ is held.
    std::lock_guard lock(state_);
    if (session_ != session) return;
    for (const auto& b : bindings_)
      if (b.name.id == id) handler = b.handler;
  }
  // The portal's time stamps are not X server times.
  if (handler) handler(HotKeyEvent{state, 0});
}

// The caller holds state_. Ids matching no binding are skipped, and a shortcut without
// trigger_description resets the stored text to empty.
void PortalHotKeys::take_assigned(GVariant* shortcuts) {
  GVariantIter iter;
  g_variant_iter_init(&iter, shortcuts);
  const char* id = nullptr;
  GVariant* properties = nullptr;
  while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &properties)) {
    for (auto& b : bindings_)
      if (b.name.id == id) b.assigned = string_in(properties, "trigger_description");
    g_variant_unref(properties);
  }
}

void PortalHotKeys::close_session() {
  std::string session;
  {
    std::lock_guard lock(state_);
    // session_ is emptied under state_ first, so signals of the closing session are dropped at
    // once; Close is called without the lock because it blocks on the bus, and its errors are
    // ignored.
    session = std::exchange(session_, "");
  }
  if (!session.empty()) (void)bus_.call(kSession, "Close", nullptr, session.c_str());
}

util::Result<void> PortalHotKeys::unregister_all() {
  std::lock_guard calls(calls_);
  close_session();
  std::lock_guard lock(state_);
  // No new session follows, so no shortcut stays bound and the handlers are dropped.
  bindings_.clear();
  return {};
}

util::Result<void> PortalHotKeys::register_combo(KeyCombo combo, HotKeyHandler handler) {
  std::string id;
  {
    std::lock_guard lock(state_);
    // Ids count from the list size: with two bindings the next is "shortcut-3", used as its
    // description too; after unregister_all the count restarts.
    id = "shortcut-" + std::to_string(bindings_.size() + 1);
  }
  return register_named(combo, HotKeyName{id, id}, std::move(handler));
}

util::Result<void> PortalHotKeys::register_named(KeyCombo combo, const HotKeyName& name, HotKeyHandler handler) {
  // Held throughout, so two registrations cannot interleave their sessions or their append and
  // rollback.
  std::lock_guard calls(calls_);
  // A combination with no trigger text is refused before the list changes.
  if (preferred_trigger(combo).empty()) return util::err("the desktop cannot be offered that key");
  {
    std::lock_guard lock(state_);
    for (const auto& b : bindings_)
      if (b.combo == combo || b.name.id == name.id) return util::err("this program already registered that shortcut");
    // Appended before binding because bind_all offers the whole list; calls_ keeps others out, so
    // pop_back on failure removes this entry.
    bindings_.push_back(Binding{combo, name, std::move(handler), ""});
  }
  auto bound = bind_all();
  if (!bound) {
    bool others = false;
    {
      std::lock_guard lock(state_);
      bindings_.pop_back();
      others = !bindings_.empty();
    }
    // bind_all closed the old session, so a rebind restores one for the remaining bindings; its
    // result is ignored and the first error is returned.
    if (others) (void)bind_all();  // the shortcuts bound before stay bound
  }
  return bound;
}

util::Result<void> PortalHotKeys::bind_all() {
  // Each call replaces the session, offering every binding again.
  close_session();
  const std::string session_token = bus_.new_token();
  auto created = bus_.request(kShortcuts, "CreateSession",
                              [&](const char* token) {
                                return g_variant_new("(@a{sv})", handle_options(token, session_token.c_str()));
                              },
                              kSessionLimit);
  if (!created) return util::err("the GlobalShortcuts portal failed: " + created.error());
  // No answer within the limit and a non-zero code both mean no session.
  if (!*created || (*created)->code != 0) return util::err("the GlobalShortcuts portal opened no session");
  const std::string session = string_in((*created)->results.get(), "session_handle");
  // The handle must be a valid object path, since it serves as the session argument and as the
  // path of Close.
  if (session.empty() || !g_variant_is_object_path(session.c_str()))
    return util::err("the GlobalShortcuts portal opened no session");
  std::vector<std::pair<KeyCombo, HotKeyName>> wanted;
  {
    std::lock_guard lock(state_);
    // Set before BindShortcuts so signals of the new session are accepted from the start; the
    // bindings are copied so no lock is held during bus calls.
    session_ = session;
    for (const auto& b : bindings_) wanted.emplace_back(b.combo, b.name);
  }

  auto shortcuts = [&] {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
    for (const auto& [combo, name] : wanted) {
      GVariantBuilder props;
      g_variant_builder_init(&props, G_VARIANT_TYPE_VARDICT);
      g_variant_builder_add(&props, "{sv}", "description", g_variant_new_string(name.description.c_str()));
      g_variant_builder_add(&props, "{sv}", "preferred_trigger", g_variant_new_string(preferred_trigger(combo).c_str()));
      g_variant_builder_add(&list, "(s@a{sv})", name.id.c_str(), g_variant_builder_end(&props));
    }
    return g_variant_builder_end(&list);
  };
  auto late = [this, session](PortalBus::Response r) {
    std::lock_guard lock(state_);
    // Checking session_ again drops an answer whose session another bind_all has since replaced or
    // closed.
    if (r.code != 0 || session_ != session) return;
    if (GVariant* list = g_variant_lookup_value(r.results.get(), "shortcuts", G_VARIANT_TYPE("a(sa{sv})"))) {
      take_assigned(list);
      g_variant_unref(list);
    }
  };
  auto bound = bus_.request(kShortcuts, "BindShortcuts",
                            [&](const char* token) {
                              // The empty string is the parent window identifier, meaning none.
                              return g_variant_new("(o@a(sa{sv})s@a{sv})", session.c_str(), shortcuts(), "",
                                                   handle_options(token));
                            },
                            kBindLimit, late);
  if (!bound) return util::err("the GlobalShortcuts portal failed: " + bound.error());
  // A bind still unanswered at the limit counts as success; the trigger descriptions then arrive
  // through late.
  if (!*bound) return {};  // the desktop is still asking the user
  if ((*bound)->code != 0) return util::err("the desktop did not bind the shortcut");
  late(std::move(**bound));
  return {};
}

// An empty string means the binding exists but the desktop has not described its trigger yet; none
// means no binding has that id.
std::optional<std::string> PortalHotKeys::assigned_trigger(const std::string& id) {
  std::lock_guard lock(state_);
  for (const auto& b : bindings_)
    if (b.name.id == id) return b.assigned;
  return std::nullopt;
}

}  // namespace platform::portal
