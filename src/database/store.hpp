#pragma once
// The clip store: connection handle, open sequence, settings and clip queries.
#include "database/clips.hpp"
#include "database/db_state.hpp"
#include "database/open.hpp"
#include "database/settings.hpp"
#include "database/statement.hpp"
