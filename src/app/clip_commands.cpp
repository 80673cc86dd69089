/*
 * Implements the clip commands. Each one reads its arguments with ArgReader, then either reads the
 * store through read_store or changes it through change_clips. Both helpers fetch the published
 * database state and hold its lock for the store call. Reads return the store's value as JSON,
 * while successful changes return null and send clips-changed to every window. Delete and clear
 * also update the shared capture state after the lock is released, and register_clip_commands
 * binds each name to the route the command catalogue expects.
 */
#include "app/clip_commands.hpp"

#include <functional>
#include <limits>
#include <string>

#include "app/app_state.hpp"
#include "platform/platform.hpp"
#include "app/args.hpp"
#include "app/events.hpp"
#include "database/clips.hpp"

namespace app {

namespace {

using database::DbLock;
using util::Result;

// Chooses whether clips-changed is sent while the store lock is still held, or after the lock and
// any follow-up step.
enum class EmitAt { AfterUnlock, UnderLock };

// One store change under the lock; on success clips-changed goes to every window and the
// answer is null. `failure` prefixes the store's error text when given.
Result<Json> change_clips(shell::App& app, const std::function<Result<void>(DbLock&)>& op,
                          const char* failure = nullptr, EmitAt at = EmitAt::AfterUnlock,
                          const std::function<void()>& after = {}) {
  auto state = db_state(app);
  if (!state) return util::err(state.error());
  {
    auto lock = (*state)->lock();
    auto r = op(lock);
    // On failure no event is sent and `after` never runs. With a prefix, the error reads like
    // "failed to delete clip: " followed by the store's text.
    if (!r) return util::err(failure ? std::string(failure) + ": " + r.error() : r.error());
    if (at == EmitAt::UnderLock) emit_all(app, events::CLIPS_CHANGED);
  }
  // The follow-up runs without the store lock and before the after-unlock event.
  if (after) after();
  if (at == EmitAt::AfterUnlock) emit_all(app, events::CLIPS_CHANGED);
  return Json(nullptr);
}

// The read counterpart of change_clips: the store's value is converted to JSON and nothing is
// emitted.
template <class Fn>
Result<Json> read_store(shell::App& app, Fn&& read) {
  auto state = db_state(app);
  if (!state) return util::err(state.error());
  auto lock = (*state)->lock();
  auto r = read(lock);
  if (!r) return util::err(r.error());
  return Json(std::move(r.value()));
}

Result<Json> get_clips(CommandContext& ctx) {
  return read_store(ctx.app, [](DbLock& lock) { return database::get_all_clips(lock); });
}

Result<Json> get_clips_by_category(CommandContext& ctx) {
  ArgReader in(ctx);
  auto category = in.text("category");
  if (!in.ok()) return in.failure();
  return read_store(ctx.app, [&](DbLock& lock) { return database::get_clips_by_category(lock, category); });
}

Result<Json> get_clip_content(CommandContext& ctx) {
  ArgReader in(ctx);
  auto id = in.integer("id");
  if (!in.ok()) return in.failure();
  return read_store(ctx.app, [id](DbLock& lock) { return database::get_clip_content(lock, id); });
}

// clip_stats yields its value directly with no error path, so only a missing database can make
// this command fail.
Result<Json> get_clip_stats(CommandContext& ctx) {
  auto state = db_state(ctx.app);
  if (!state) return util::err(state.error());
  auto lock = (*state)->lock();
  return Json(database::clip_stats(lock));
}

Result<Json> toggle_pin(CommandContext& ctx) {
  ArgReader in(ctx);
  auto id = in.integer("id");
  if (!in.ok()) return in.failure();
  return change_clips(ctx.app, [id](DbLock& lock) { return database::toggle_pin(lock, id); });
}

Result<Json> toggle_save(CommandContext& ctx) {
  ArgReader in(ctx);
  auto id = in.integer("id");
  if (!in.ok()) return in.failure();
  return change_clips(ctx.app, [id](DbLock& lock) { return database::toggle_save(lock, id); });
}

Result<Json> update_clip_category(CommandContext& ctx) {
  ArgReader in(ctx);
  auto id = in.integer("id");
  auto category = in.text("category");
  if (!in.ok()) return in.failure();
  // The only change here that sends its event while still holding the lock.
  return change_clips(
      ctx.app, [&](DbLock& lock) { return database::update_clip_category(lock, id, category); },
      "failed to update clip category", EmitAt::UnderLock);
}

Result<Json> set_clip_timer(CommandContext& ctx) {
  ArgReader in(ctx);
  auto id = in.integer("id");
  // A missing or null durationSecs reads as none, and timer_expiry passes that on as no expiry.
  auto duration = in.optional_integer("durationSecs");
  if (!in.ok()) return in.failure();
  return change_clips(ctx.app, [&](DbLock& lock) {
    return database::set_clip_timer(lock, id, timer_expiry(ctx.app.clock().wall_seconds(), duration));
  });
}

Result<Json> delete_clip(CommandContext& ctx) {
  ArgReader in(ctx);
  auto id = in.integer("id");
  if (!in.ok()) return in.failure();
  auto& app = ctx.app;
  return change_clips(
      app, [id](DbLock& lock) { return database::delete_clip(lock, id); }, "failed to delete clip",
      EmitAt::AfterUnlock, [&app] {
        // Runs only when a clipboard service exists; after the deletion it hands the current
        // clipboard to the capture state.
        if (auto* pasteboard = app.platform().pasteboard) capture_state(app).remember_deleted_clipboard(*pasteboard);
      });
}

Result<Json> clear_all_clips(CommandContext& ctx) {
  auto& app = ctx.app;
  // Once the store is emptied, the capture state's recent memory is reset outside the lock.
  return change_clips(
      app, [](DbLock& lock) { return database::clear_all_clips(lock); }, "failed to clear clips",
      EmitAt::AfterUnlock, [&app] { capture_state(app).reset_recent_state(); });
}

}  // namespace

// With now 1000, a duration of 60 gives 1060, and a duration of 0 or -5 gives none. A now of -20
// is clamped to 0, so a duration of 60 gives 60. The test against max minus now comes before the
// addition, so the sum never overflows and instead saturates at the int64 maximum.
std::optional<std::int64_t> timer_expiry(std::int64_t now_secs, std::optional<std::int64_t> duration_secs) {
  if (!duration_secs || *duration_secs <= 0) return std::nullopt;
  if (now_secs < 0) now_secs = 0;
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  if (*duration_secs > max - now_secs) return max;
  return now_secs + *duration_secs;
}

// These routes must match COMMAND_CATALOGUE, which catalogue_differences checks.
void register_clip_commands(CommandRegistry& registry) {
  registry.add({"get_clips", Route::Task, get_clips});
  registry.add({"get_clips_by_category", Route::Task, get_clips_by_category});
  registry.add({"get_clip_content", Route::Task, get_clip_content});
  registry.add({"get_clip_stats", Route::Task, get_clip_stats});
  registry.add({"toggle_pin", Route::Sync, toggle_pin});
  registry.add({"toggle_save", Route::Sync, toggle_save});
  registry.add({"update_clip_category", Route::Sync, update_clip_category});
  registry.add({"set_clip_timer", Route::Sync, set_clip_timer});
  registry.add({"delete_clip", Route::Sync, delete_clip});
  registry.add({"clear_all_clips", Route::Sync, clear_all_clips});
}

}  // namespace app
