/*
 * Registers this module's commands and compares any registry against the fixed command catalogue.
 */
#include "app/catalogue.hpp"

#include <set>

#include "app/clip_commands.hpp"
#include "app/copy_back.hpp"
#include "app/file_commands.hpp"
#include "app/pause_commands.hpp"
#include "app/store_status.hpp"

namespace app {

void register_core_commands(CommandRegistry& registry) {
  register_clip_commands(registry);
  register_pause_commands(registry);
  register_store_commands(registry);
  register_file_commands(registry);
  register_copy_commands(registry);
}

std::vector<std::string> catalogue_differences(const CommandRegistry& registry) {
  std::vector<std::string> out;
  std::set<std::string> known;
  // For example, a name registered as Sync where the catalogue says Task yields "route differs:
  // name", and an unregistered catalogue name yields "missing: name".
  for (const auto& entry : COMMAND_CATALOGUE) {
    known.insert(entry.name);
    const RegisteredCommand* spec = registry.find(entry.name);
    if (!spec)
      out.push_back(std::string("missing: ") + entry.name);
    else if (spec->route != entry.route)
      out.push_back(std::string("route differs: ") + entry.name);
  }
  // This second pass uses the names gathered above to find registered commands the catalogue
  // lacks.
  for (const auto& name : registry.names())
    if (!known.count(name)) out.push_back("not in the catalogue: " + name);
  return out;
}

}  // namespace app
