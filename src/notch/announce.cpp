/*
 * Sends notch-copy events to the notch window and files each clip's thumbnail under the id the
 * event carries. An image can be announced before it is stored, under a negative id taken from the
 * wall clock. Once the row exists, image_saved files that same thumbnail under the row id. When no
 * early thumbnail was made, image_saved announces the stored clip the way announce_copy does.
 */
#include "notch/announce.hpp"

#include "app/events.hpp"
#include "database/clips.hpp"
#include "notch/island.hpp"
#include "notch/preview.hpp"
#include "notch/thumbs.hpp"

namespace notch {

namespace {

std::optional<std::string> thumb_of(const clipboard::ClipboardImage& image) {
  return thumb_from_rgba(image.width, image.height, image.bytes);
}

// The emit result is discarded, so a failed send never reaches the caller.
void send(shell::App& app, const nlohmann::ordered_json& event) { (void)app.emit_to(NOTCH_LABEL, app::events::NOTCH_COPY, event); }

}  // namespace

nlohmann::ordered_json copy_event(std::int64_t id, const std::string& category, const std::string& preview,
                                  bool thumb) {
  nlohmann::ordered_json j;
  j["id"] = id;
  j["category"] = category;
  j["preview"] = preview;
  j["thumb"] = thumb ? nlohmann::ordered_json(thumb_address(id)) : nlohmann::ordered_json(nullptr);
  return j;
}

void announce_copy(shell::App& app, database::DbLock& lock, const std::string& category, const std::string& text,
                   const clipboard::ClipboardImage* image) {
  if (!is_live()) return;
  // This is the connection's last insert id, so it names the clip just inserted only while the
  // caller still holds the lock from that insert.
  const std::int64_t id = database::last_insert_rowid(lock);
  std::optional<std::string> thumb;
  if (image) {
    thumb = thumb_of(*image);
    if (thumb) remember_thumb(id, *thumb);
  }
  // The event gets only a flag for the thumbnail; it carries the thumbnail's address, which
  // remember_thumb has just filed under the same id.
  send(app, copy_event(id, category, trimmed_preview(text, NOTCH_PREVIEW_CHARS), thumb.has_value()));
}

std::optional<std::string> announce_image(shell::App& app, const clipboard::ClipboardImage& image) {
  if (!is_live()) return std::nullopt;
  auto thumb = thumb_of(image);
  if (!thumb) return std::nullopt;
  // Negating the milliseconds keeps early ids apart from positive row ids; for example, 5000 ms
  // gives -5000.
  const auto id = -static_cast<std::int64_t>(app.clock().wall_millis());
  remember_thumb(id, *thumb);
  send(app, copy_event(id, "image", "", true));
  return thumb;
}

void image_saved(shell::App& app, database::DbLock& lock, const clipboard::ClipboardImage& image,
                 const std::optional<std::string>& thumb) {
  if (thumb) {
    remember_thumb(database::last_insert_rowid(lock), *thumb);
    return;
  }
  // There was no early thumbnail, because the island was not live or none could be made, so the
  // clip is announced now; announce_copy checks is_live again.
  announce_copy(app, lock, "image", "", &image);
}

}  // namespace notch
