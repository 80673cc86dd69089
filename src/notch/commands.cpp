/*
 * Registers the notch page's commands. Each lambda reads its arguments with ArgReader and returns
 * the reader's failure before doing any work, then calls the notch function it names. Commands
 * that need the store go through with_db, which fails the call when no DbState is published.
 * get_notch_thumb is the exception: it answers null in that case.
 */
#include "app/app_state.hpp"
#include "app/args.hpp"
#include "notch/data_commands.hpp"
#include "notch/focus.hpp"
#include "notch/notch.hpp"
#include "notch/thumbs.hpp"

namespace notch {

namespace {

using app::CommandContext;
using app::Json;
using app::Route;

// Runs `body` with the published DbState.
template <class Body>
util::Result<Json> with_db(CommandContext& ctx, Body body) {
  // db_state yields a result holding a pointer, hence the double dereference when body is called.
  auto db = app::db_state(ctx.app);
  if (!db) return util::err(db.error());
  return body(**db);
}

// Turns a void result into the JSON null value and passes any error on unchanged.
util::Result<Json> null_or_error(const util::Result<void>& r) {
  if (!r) return util::err(r.error());
  return Json(nullptr);
}

}  // namespace

void register_commands(app::CommandRegistry& registry) {
  registry.add({"get_notch_metrics", Route::Sync, [](CommandContext&) -> util::Result<Json> { return get_notch_metrics(); }});
  registry.add({"get_notch_island", Route::Sync, [](CommandContext&) -> util::Result<Json> { return get_notch_island(); }});
  registry.add({"set_notch_island", Route::Sync, [](CommandContext& ctx) -> util::Result<Json> {
                  app::ArgReader in(ctx);
                  const bool enable = in.boolean("enable");
                  // Argument errors are reported before the store is looked up.
                  if (!in.ok()) return in.failure();
                  return with_db(ctx, [&](database::DbState& db) { return null_or_error(set_notch_island(ctx.app, db, enable)); });
                }});
  registry.add({"notch_open", Route::Sync, [](CommandContext& ctx) -> util::Result<Json> {
                  app::ArgReader in(ctx);
                  auto target = in.text("target");
                  if (!in.ok()) return in.failure();
                  // notch_open sets KEEP_FOCUS before it shows anything, so the restore at the end
                  // of the hover leaves the opened window in front.
                  notch_open(ctx.app, target);
                  return Json(nullptr);
                }});
  registry.add({"notch_restore_focus", Route::Sync, [](CommandContext& ctx) -> util::Result<Json> {
                  // The restore is only posted to the main thread, so the command returns before
                  // focus changes.
                  mac::post_restore_focus(ctx.app);
                  return Json(nullptr);
                }});
  registry.add({"get_notch_thumb", Route::Task, [](CommandContext& ctx) -> util::Result<Json> {
                  app::ArgReader in(ctx);
                  const auto id = in.integer("id");
                  if (!in.ok()) return in.failure();
                  auto db = app::db_state(ctx.app);
                  // A missing store is answered with null rather than an error, which is the same
                  // answer the page gets for a clip without a thumbnail.
                  if (!db) return Json(nullptr);
                  // Made now, so that the page asks for it only when there is one.
                  return get_notch_thumb(**db, id) ? Json(thumb_address(id)) : Json(nullptr);
                }});
  registry.add({"get_notch_timers", Route::Task, [](CommandContext& ctx) {
                  return with_db(ctx, [&](database::DbState& db) { return get_notch_timers(ctx.app, db); });
                }});
  registry.add({"get_notch_snapshot", Route::Task, [](CommandContext& ctx) {
                  // The capture state is fetched outside with_db; the snapshot reads only its
                  // paused flag.
                  auto& capture = app::capture_state(ctx.app);
                  return with_db(ctx, [&](database::DbState& db) { return get_notch_snapshot(db, capture); });
                }});
  // Reads the paste queue only, so no lock on the store is taken.
  registry.add({"get_notch_queue", Route::Sync, [](CommandContext& ctx) -> util::Result<Json> { return get_notch_queue(ctx.app); }});
  registry.add({"notch_copy_clip", Route::Task, [](CommandContext& ctx) -> util::Result<Json> {
                  app::ArgReader in(ctx);
                  const auto id = in.integer("id");
                  if (!in.ok()) return in.failure();
                  return with_db(ctx, [&](database::DbState& db) { return null_or_error(notch_copy_clip(ctx.app, db, id)); });
                }});
}

}  // namespace notch
