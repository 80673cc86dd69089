/*
 * Finds the first route whose non-empty prefix starts the path; routes with empty prefixes never
 * match.
 */
#include "shell/resources.hpp"

namespace shell {

const ResourceRoute* route_for(const std::vector<ResourceRoute>& routes, std::string_view path) {
  for (const auto& route : routes)
    if (!route.prefix.empty() && path.starts_with(route.prefix)) return &route;
  return nullptr;
}

}  // namespace shell
