# The product web site that the pages' own update check reads ("/updater.json") and whose
# download and "#whats-new" pages they open. HTTPS only. Read by the native configuration
# (content-security policy) and by the front-end build.
include_guard(GLOBAL)
set(QUORVEL_SITE_URL "https://quorvel.app" CACHE STRING "Product web site (https origin) of the pages' update check")
if(NOT QUORVEL_SITE_URL MATCHES "^https://[^/?#]+$")
  message(FATAL_ERROR "QUORVEL_SITE_URL must be an https origin without a path, got '${QUORVEL_SITE_URL}'")
endif()
