#pragma once
// notch-copy: a new clip shown briefly on the island, sent to the `notch` window only while
// the island is live. Called on the clipboard watcher's thread.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "clipboard/image_data.hpp"
#include "database/db_state.hpp"
#include "shell/shell.hpp"

namespace notch {

// The notch-copy payload: id, category, preview, thumb (the thumbnail's address when `thumb`,
// else null).
nlohmann::ordered_json copy_event(std::int64_t id, const std::string& category, const std::string& preview,
                                  bool thumb);

// A clip just inserted under the held lock (its id is the last insert id).
void announce_copy(shell::App& app, database::DbLock& lock, const std::string& category, const std::string& text,
                   const clipboard::ClipboardImage* image = nullptr);

// A new image before it is stored, under a negative id (its thumbnail filed under that id);
// the thumbnail made for it.
std::optional<std::string> announce_image(shell::App& app, const clipboard::ClipboardImage& image);

// The image clip just inserted under the held lock: files the early thumbnail under its id,
// or announces it now when there was none.
void image_saved(shell::App& app, database::DbLock& lock, const clipboard::ClipboardImage& image,
                 const std::optional<std::string>& thumb);

}  // namespace notch
