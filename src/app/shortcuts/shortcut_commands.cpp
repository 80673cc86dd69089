/*
 * Registers the synchronous commands that read and change the two shortcut settings, the universal
 * paste switch and the queue. Both shortcut updates go through change_shortcut with a
 * ShortcutSlot, which names the setting key, its fallback, its clash text and how to read the
 * other slot's text and this slot's registration result. A change is parsed, checked against the
 * other shortcut, stored, and registered. It is rolled back when the desktop refuses it.
 */
#include "app/shortcuts/shortcut_commands.hpp"

#include <optional>
#include <string>

#include "app/args.hpp"
#include "app/events.hpp"
#include "app/shortcuts/paste_queue.hpp"
#include "app/shortcuts/shortcut_parser.hpp"
#include "app/shortcuts/shortcut_settings.hpp"
#include "app/shortcuts/shortcuts.hpp"
#include "database/clips.hpp"
#include "database/settings.hpp"

namespace app {

namespace {

constexpr const char* kClashWithQueue = "That shortcut is used by the Universal Paste Queue. Pick a different one.";
constexpr const char* kClashWithPopup = "That shortcut already opens Quorvel. Pick a different one.";
constexpr const char* kMissingShortcutText = "ctrl+shift+b";

// Every command that reads settings starts here; a closed database becomes an error result.
util::Result<std::shared_ptr<database::DbState>> db_of(shell::App& app) {
  auto db = app.state().get<database::DbState>();
  if (!db) return util::err("the database is not open");
  return db;
}

// One of the two shortcut settings and what guards it.
struct ShortcutSlot {
  const char* key;
  const char* fallback;    // stored back when a refused change had no previous row
  const char* clash_text;  // answered when the text equals the other shortcut
  std::string (*other)(database::DbLock&);
  // The registration of this slot from a pass; none when it was not registered.
  std::optional<util::Result<void>> (*outcome)(const ShortcutRegistration&);
};

const ShortcutSlot kPopupSlot{"shortcut", DEFAULT_POPUP_SHORTCUT, kClashWithQueue, paste_queue_shortcut_setting,
                              [](const ShortcutRegistration& r) { return std::optional<util::Result<void>>(r.popup); }};
const ShortcutSlot kQueueSlot{"paste_queue_shortcut", DEFAULT_PASTE_QUEUE_SHORTCUT, kClashWithPopup,
                              popup_shortcut_setting, [](const ShortcutRegistration& r) { return r.queue; }};

// Parses, refuses a clash, stores and registers the text. A combination the desktop
// refuses is an error: the previous text goes back and is registered again (with no
// previous row the default is stored, which registers the same combination).
util::Result<void> change_shortcut(shell::App& app, const ShortcutSlot& slot, const std::string& text) {
  // Parsing first means a text that does not parse is never stored.
  if (auto parsed = parse_shortcut(text); !parsed) return util::err(parsed.error());
  auto db = db_of(app);
  if (!db) return util::err(db.error());
  std::optional<std::string> previous;
  {
    auto lock = (*db)->lock();
    // same_shortcut compares parsed combinations, so "ctrl+shift+b" clashes with
    // "Control+Shift+KeyB"; an unparseable stored text for the other slot never clashes.
    if (same_shortcut(text, slot.other(lock))) return util::err(slot.clash_text);
    previous = database::get_setting(lock, slot.key);
    if (auto r = database::set_setting(lock, slot.key, text); !r)
      return util::err(database::set_setting_error(r.error()));
  }
  // The database lock is already released when the shortcuts are registered.
  auto outcome = slot.outcome(register_global_shortcuts(app));
  if (outcome && !*outcome) {
    {
      // Rollback stores the previous text, or the slot's fallback when there was no row; the
      // results of this write and of the re-registration are ignored.
      auto lock = (*db)->lock();
      (void)database::set_setting(lock, slot.key, previous.value_or(slot.fallback));
    }
    (void)register_global_shortcuts(app);
    return util::err("That shortcut could not be registered: " + outcome->error());
  }
  return {};
}

util::Result<Json> update_shortcut(CommandContext& ctx) {
  ArgReader in(ctx);
  std::string s = in.text("shortcutStr");
  if (!in.ok()) return in.failure();
  // On any error the event is not emitted.
  if (auto r = change_shortcut(ctx.app, kPopupSlot, s); !r) return util::err(r.error());
  (void)ctx.app.emit(events::SHORTCUT_CHANGED, Json{{"shortcut", s}});
  return Json(nullptr);
}

util::Result<Json> update_paste_queue_shortcut(CommandContext& ctx) {
  ArgReader in(ctx);
  std::optional<std::string> given = in.optional_text("shortcutStr");
  if (!in.ok()) return in.failure();
  // A missing or blank argument stores the default; the stored text is returned so the caller
  // learns what was kept.
  std::string s = (!given || trim_white_space(*given).empty()) ? DEFAULT_PASTE_QUEUE_SHORTCUT : *given;
  if (auto r = change_shortcut(ctx.app, kQueueSlot, s); !r) return util::err(r.error());
  (void)ctx.app.emit(events::PASTE_QUEUE_SHORTCUT_CHANGED, Json{{"shortcut", s}});
  return Json(s);
}

}  // namespace

void register_shortcut_commands(CommandRegistry& registry) {
  registry.add({"get_shortcut", Route::Sync, [](CommandContext& ctx) -> util::Result<Json> {
                  auto db = db_of(ctx.app);
                  if (!db) return util::err(db.error());
                  auto lock = (*db)->lock();
                  // No row gives kMissingShortcutText; a stored empty string is returned as it is.
                  return Json(database::get_setting(lock, "shortcut").value_or(kMissingShortcutText));
                }});
  registry.add({"update_shortcut", Route::Sync, update_shortcut});
  registry.add({"get_paste_queue_shortcut", Route::Sync, [](CommandContext& ctx) -> util::Result<Json> {
                  auto db = db_of(ctx.app);
                  if (!db) return util::err(db.error());
                  auto lock = (*db)->lock();
                  return Json(paste_queue_shortcut_setting(lock));
                }});
  registry.add({"update_paste_queue_shortcut", Route::Sync, update_paste_queue_shortcut});
  registry.add({"get_universal_paste", Route::Sync, [](CommandContext& ctx) -> util::Result<Json> {
                  return Json(get_universal_paste(ctx.app));
                }});
  registry.add({"set_universal_paste", Route::Sync, [](CommandContext& ctx) -> util::Result<Json> {
                  ArgReader in(ctx);
                  bool enable = in.boolean("enable");
                  if (!in.ok()) return in.failure();
                  if (auto r = set_universal_paste(ctx.app, enable); !r) return util::err(r.error());
                  return Json(nullptr);
                }});
  registry.add({"get_queue_items", Route::Sync, [](CommandContext& ctx) -> util::Result<Json> {
                  // Each queued text is cut to at most LIST_TEXT_LIMIT bytes.
                  return Json(queue_items(ctx.app, database::LIST_TEXT_LIMIT));
                }});
  registry.add({"clear_queue", Route::Sync, [](CommandContext& ctx) -> util::Result<Json> {
                  clear_queue(ctx.app);
                  return Json(nullptr);
                }});
  registry.add({"get_shortcut_bindings", Route::Sync,
                [](CommandContext& ctx) -> util::Result<Json> { return shortcut_bindings(ctx.app); }});
}

}  // namespace app
