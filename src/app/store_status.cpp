/*
 * Reports the store's status to the pages and retries write access for a store opened read-only.
 * get_store_status answers on request, and publish_store_status pushes an event on each change;
 * both render the status through store_notice_json. keep_regaining_write_access logs why the store
 * is read-only. When that reason is regainable, it starts try_again_later, which tries again every
 * WRITE_ACCESS_RETRY on a task until it succeeds.
 */
#include "app/store_status.hpp"

#include <cstdio>

#include "app/app_state.hpp"
#include "app/events.hpp"
#include "clipboard/watcher.hpp"
#include "database/open.hpp"
#include "platform/platform.hpp"

namespace app {

namespace {

util::Result<Json> get_store_status(CommandContext& ctx) {
  auto state = db_state(ctx.app);
  if (!state) return util::err(state.error());
  return Json(store_notice_json((*state)->status().get()));
}

void try_again_later(shell::App& app, database::DbState state) {
  // state is copied into each callback and app is captured by reference, so app must outlive the
  // retries.
  app.run_after(WRITE_ACCESS_RETRY, [&app, state] {
    app.spawn_task([&app, state] {
      if (!database::regain_write_access(state)) {
        // Each failure schedules another attempt, with no limit on how many.
        try_again_later(app, state);
        return;
      }
      std::fprintf(stderr, "[quorvel] the history can be written again\n");
      // What was copied while capture was off is not taken: like resuming after a pause.
      if (auto* pasteboard = app.platform().pasteboard) clipboard::request_absorb(capture_state(app), *pasteboard);
    });
  });
}

}  // namespace

nlohmann::ordered_json store_notice_json(const database::StoreNotice& notice) {
  nlohmann::ordered_json j;
  // readOnly is null while the store is writable.
  j["readOnly"] = notice.read_only ? nlohmann::ordered_json(*notice.read_only) : nlohmann::ordered_json(nullptr);
  j["waiting"] = notice.waiting;
  j["dropped"] = notice.dropped;
  j["reason"] = notice.waiting_reason;
  return j;
}

void publish_store_status(shell::App& app, database::DbState& state) {
  state.status().on_change(
      [&app](const database::StoreNotice& notice) { (void)app.emit(events::STORE_STATUS_CHANGED, store_notice_json(notice)); });
}

void keep_regaining_write_access(shell::App& app, database::DbState state) {
  {
    // The lock is held only to read the read-only reason and is released before any retry is
    // scheduled.
    auto lock = state.lock();
    const auto& why = lock.connection().read_only();
    if (!why) return;
    std::fprintf(stderr, "[quorvel] the history is shown read-only: %s\n", why->reason.c_str());
    if (!why->regainable) return;
  }
  try_again_later(app, std::move(state));
}

void register_store_commands(CommandRegistry& registry) {
  registry.add({"get_store_status", Route::Sync, get_store_status});
}

}  // namespace app
