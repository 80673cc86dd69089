/*
 * Registers the three update commands: one synchronous command that reads a known update, and two
 * task commands that check for and install updates.
 */
#include "app/command_registry.hpp"
#include "updates/updates.hpp"

namespace updates {

void register_commands(app::CommandRegistry& registry) {
  registry.add({"get_available_update", app::Route::Sync, [](app::CommandContext&) {
                  auto info = get_available_update();
                  // No known update answers JSON null.
                  return util::Result<nlohmann::ordered_json>(info ? info->to_json()
                                                           : nlohmann::ordered_json(nullptr));
                }});
  registry.add({"check_app_update", app::Route::Task,
                [](app::CommandContext& ctx) { return check_app_update(ctx.app); }});
  registry.add({"install_app_update", app::Route::Task,
                [](app::CommandContext& ctx) { return install_app_update(ctx.app); }});
}

}  // namespace updates
