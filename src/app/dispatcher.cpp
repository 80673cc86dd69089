#include "app/dispatcher.hpp"

#include <exception>
#include <utility>

namespace app {

namespace {

util::Result<Json> run_command(const CommandSpec& spec, shell::App& app, const shell::Invocation& call) {
  try {
    CommandContext ctx{app, call.window, call.args, spec.name};
    return spec.body(ctx);
  } catch (const std::exception& e) {
    return util::err(e.what());
  }
}

}  // namespace

std::string command_not_found(const std::string& name) { return "Command " + name + " not found"; }

bool command_dispatcher(const CommandRegistry& registry, shell::App& app, shell::Invocation&& call) {
  const CommandSpec* spec = registry.find(call.command);
  if (!spec) return false;
  if (spec->route == Route::Sync) {
    auto result = run_command(*spec, app, call);
    call.respond(std::move(result));
    return true;
  }
  app.spawn_task([spec = *spec, &app, call = std::move(call)]() mutable {
    auto result = run_command(spec, app, call);
    call.respond(std::move(result));
  });
  return true;
}

shell::CommandHook make_command_hook(std::shared_ptr<const CommandRegistry> registry) {
  return [registry = std::move(registry)](shell::App& app, shell::Invocation call) {
    if (!command_dispatcher(*registry, app, std::move(call)))
      call.respond(util::err(command_not_found(call.command)));
  };
}

}  // namespace app
