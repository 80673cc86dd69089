/*
 * Adds the three update commands to the registry.
 */
#include "compose/module_commands.hpp"
#include "updates/updates.hpp"

namespace app {

void register_update_commands(CommandRegistry& registry) {
  // Answers synchronously with the available update as JSON, or JSON null when there is none; the
  // check and install commands run on the Task route.
  registry.add({"get_available_update", Route::Sync, [](CommandContext&) {
                  auto info = updates::get_available_update();
                  return util::Result<Json>(info ? info->to_json() : Json(nullptr));
                }});
  registry.add({"check_app_update", Route::Task,
                [](CommandContext& ctx) { return updates::check_app_update(ctx.app); }});
  registry.add({"install_app_update", Route::Task,
                [](CommandContext& ctx) { return updates::install_app_update(ctx.app); }});
}

}  // namespace app
