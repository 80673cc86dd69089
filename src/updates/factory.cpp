/*
 * Returns the updater made by the UpdaterFactory in the app's state when its `make` is set;
 * otherwise builds a native updater from the app's config.
 */
#include "shell/shell.hpp"
#include "updates/native_updater.hpp"
#include "updates/self_updater.hpp"

namespace updates {

util::Result<std::shared_ptr<SelfUpdater>> obtain_updater(shell::App& app) {
  if (auto factory = app.state().get<UpdaterFactory>(); factory && factory->make)
    return factory->make(app);
  return make_native_updater(settings_from(app.config()));
}

}  // namespace updates
