/*
 * Holds the two fallback paths that initialise the endpoint members of TrashLimits.
 */
#include "protocol/server_limits.h"

namespace corvessa::protocol {

std::string default_trash_list() { return "/trash"; }

std::string default_trash_restore() { return "/trash/restore"; }

}  // namespace corvessa::protocol
