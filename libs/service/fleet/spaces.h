#pragma once

#include <string>

#include "service/fleet/fleet.h"

namespace corvessa::service::fleet {

// Drops the space's engine, closing its database, and frees the database
// for a later opening.
void close_space(Fleet& fleet, const std::string& id);

}  // namespace corvessa::service::fleet
