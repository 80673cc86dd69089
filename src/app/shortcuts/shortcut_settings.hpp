#pragma once
// Reading the stored shortcut texts.
#include <string>

#include "database/db_state.hpp"

namespace app {

// The stored paste_queue_shortcut when it holds anything besides white space (as stored,
// untrimmed), else the default.
std::string paste_queue_shortcut_setting(database::DbLock& lock);
// The stored popup shortcut, or the default combination's text when there is no row.
std::string popup_shortcut_setting(database::DbLock& lock);

// Whether universal_paste is exactly "true".
bool universal_paste_on(database::DbLock& lock);

}  // namespace app
