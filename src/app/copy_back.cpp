/*
 * Puts a clip back on the clipboard. copy_clip raises PASTE_IN_PROGRESS, sends an image data URL
 * to copy_image and anything else to copy_text, then schedules the flag's release. Both copies
 * record LAST_COPIED_BY_APP, and either the image hash or none, before writing, and both write
 * through write_with_retries. copy_stored_png writes PNG bytes once, unchanged, and marks the
 * resulting change count as seen instead of setting the own-copy marks.
 */
#include "app/copy_back.hpp"

#include <functional>
#include <vector>

#include "app/app_state.hpp"
#include "platform/platform.hpp"
#include "app/args.hpp"
#include "clipboard/image_data.hpp"
#include "database/clips.hpp"
#include "platform/pasteboard.hpp"
#include "util/image_codec.hpp"
#include "util/unicode.hpp"

namespace app {

namespace {

// Up to COPY_ATTEMPTS writes; after the n-th failure waits n x COPY_RETRY_STEP (the last too).
util::Result<void> write_with_retries(shell::App& app, const std::function<util::Result<void>(platform::Pasteboard&)>& write) {
  std::string last_error = "the clipboard is not available";
  for (int attempt = 1; attempt <= COPY_ATTEMPTS; ++attempt) {
    // The pasteboard is fetched again on each attempt, so one that becomes available between
    // attempts is still used.
    auto* pasteboard = app.platform().pasteboard;
    if (pasteboard && pasteboard->available()) {
      auto written = write(*pasteboard);
      if (written) return {};
      last_error = written.error();
    } else {
      last_error = "the clipboard is not available";
    }
    // Sleeps after every failure, the last one included. With COPY_ATTEMPTS 5 and COPY_RETRY_STEP
    // 20 ms, a write that never succeeds waits 20+40+60+80+100 = 300 ms before the error.
    app.clock().sleep_for(attempt * COPY_RETRY_STEP);
  }
  // Answers the error from the last attempt only.
  return util::err(last_error);
}

util::Result<void> copy_text(shell::App& app, const std::string& content) {
  auto& capture = capture_state(app);
  // The marks are set before the write, so they already describe this copy when the change
  // appears; clearing the hash keeps an earlier image copy's hash from standing for this text.
  capture.LAST_COPIED_IMAGE_HASH.set(std::nullopt);
  capture.LAST_COPIED_BY_APP.set(content);
  auto r = write_with_retries(app, [&](platform::Pasteboard& p) { return p.write_text(content); });
  if (!r) return util::err("Failed to set text clipboard data: " + r.error());
  return {};
}

// A data URL that does not name an image type and holds no image is an ordinary text.
bool names_image_type(const std::string& content) {
  // Surrounding white space is ignored, so " data:image/png;…" still names an image type.
  return util::unicode::trim_white_space(content).starts_with("data:image/");
}

util::Result<void> copy_image(shell::App& app, const std::string& content) {
  auto bytes = clipboard::decode_image_data_url(content);
  if (!bytes) {
    // An undecodable data URL that does not start with "data:image/" falls back to a text copy;
    // one that names an image type answers the decode error.
    if (!names_image_type(content)) return copy_text(app, content);
    return util::err(bytes.error());
  }
  auto image = clipboard::rgba_from_encoded(*bytes);
  if (!image) {
    if (!names_image_type(content)) return copy_text(app, content);
    return util::err("Failed to load image from memory: the data is not a PNG, JPEG or TIFF image");
  }
  // The clipboard carries PNG: written from the decoded pixels, so it reads back to them.
  auto png = util::encode_png_rgba(static_cast<std::uint32_t>(image->width),
                                   static_cast<std::uint32_t>(image->height), image->bytes);
  if (!png) return util::err("Failed to load image from memory: " + png.error());
  auto& capture = capture_state(app);
  // The hash is taken over the decoded RGBA pixels, while LAST_COPIED_BY_APP keeps the original
  // data URL.
  capture.LAST_COPIED_IMAGE_HASH.set(clipboard::calculate_hash(image->bytes));
  capture.LAST_COPIED_BY_APP.set(content);
  auto r = write_with_retries(app, [&](platform::Pasteboard& p) { return p.write_png(*png); });
  if (!r) return util::err("Failed to set image clipboard data: " + r.error());
  return {};
}

util::Result<Json> copy_clip_command(CommandContext& ctx) {
  ArgReader in(ctx);
  auto content = in.text("content");
  if (!in.ok()) return in.failure();
  auto r = copy_clip(ctx.app, content);
  if (!r) return util::err(r.error());
  return Json(nullptr);
}

util::Result<Json> copy_clip_by_id(CommandContext& ctx) {
  ArgReader in(ctx);
  auto id = in.integer("id");
  if (!in.ok()) return in.failure();
  auto state = db_state(ctx.app);
  if (!state) return util::err(state.error());
  // The store's lock is held only while reading the content and is released before the copy, whose
  // retries can sleep for up to 300 ms.
  util::Result<std::string> content = [&] {
    auto lock = (*state)->lock();
    return database::get_clip_content(lock, id);
  }();
  if (!content) return util::err(content.error());
  auto r = copy_clip(ctx.app, *content);
  if (!r) return util::err(r.error());
  return Json(nullptr);
}

}  // namespace

util::Result<void> copy_clip(shell::App& app, const std::string& content) {
  // The flag is raised before either kind of copy. On success and failure alike, it is lowered
  // only PASTE_FLAG_HOLD after the write.
  capture_state(app).PASTE_IN_PROGRESS.store(true);
  auto result = clipboard::is_image_data_url(content) ? copy_image(app, content) : copy_text(app, content);
  release_paste_flag(app);
  return result;
}

bool copy_stored_png(shell::App& app, const std::vector<unsigned char>& png) {
  auto& capture = capture_state(app);
  capture.PASTE_IN_PROGRESS.exchange(true);
  bool written = false;
  if (auto* pasteboard = app.platform().pasteboard; pasteboard && pasteboard->available()) {
    written = static_cast<bool>(pasteboard->write_png(png));
    // The change count is read after the write, so it is this write's change that the watcher
    // passes over.
    if (written) capture.mark_seq_seen(static_cast<std::uint32_t>(pasteboard->change_count()));
  }
  release_paste_flag(app);
  return written;
}

void release_paste_flag(shell::App& app) {
  app.run_after(PASTE_FLAG_HOLD, [&app] { capture_state(app).PASTE_IN_PROGRESS.store(false); });
}

void register_copy_commands(CommandRegistry& registry) {
  // Decoding and encoding an image takes longer than a main-loop turn may: the copies run
  // off the main loop, one after another in call order.
  registry.add({"copy_clip", Route::Serial, copy_clip_command});
  // Both commands go through the app's one serial lane, so a copy_clip and a copy_clip_by_id also
  // keep their call order relative to each other.
  registry.add({"copy_clip_by_id", Route::Serial, copy_clip_by_id});
}

}  // namespace app
