/*
 * Reads the shortcut and universal-paste settings under a held database lock, falling back to the
 * default texts.
 */
#include "app/shortcuts/shortcut_settings.hpp"

#include "app/shortcuts/shortcut_parser.hpp"
#include "app/shortcuts/shortcuts.hpp"
#include "database/settings.hpp"

namespace app {

std::string paste_queue_shortcut_setting(database::DbLock& lock) {
  auto stored = database::get_setting(lock, "paste_queue_shortcut");
  // A blank stored value falls back to the default; a non-blank one is returned untrimmed.
  if (stored && !trim_white_space(*stored).empty()) return *stored;
  return DEFAULT_PASTE_QUEUE_SHORTCUT;
}

std::string popup_shortcut_setting(database::DbLock& lock) {
  // Only a missing row gives the default; a stored empty string is returned as it is.
  return database::get_setting(lock, "shortcut").value_or(DEFAULT_POPUP_SHORTCUT);
}

bool universal_paste_on(database::DbLock& lock) {
  // Case-sensitive, so "True" counts as off, as does a missing row.
  return database::get_setting(lock, "universal_paste") == std::optional<std::string>("true");
}

}  // namespace app
