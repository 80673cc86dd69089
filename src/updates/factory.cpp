#include "shell/shell.hpp"
#include "updates/self_updater.hpp"

namespace updates {

util::Result<std::shared_ptr<SelfUpdater>> obtain_updater(shell::App& app) {
  if (auto factory = app.state().get<UpdaterFactory>(); factory && factory->make)
    return factory->make(app);
  return util::err("Updater does not have any endpoints set.");
}

}  // namespace updates
