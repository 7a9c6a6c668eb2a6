#pragma once

#include <string>

#include "service/events.h"
#include "service/fleet/fleet.h"

// What the website-backup operations of the fleet have in common.
namespace corvessa::service::fleet {

inline constexpr std::string_view kPleskKey = "plesk";

std::string plesk_db_path(const Fleet& fleet);
// Drops the open engine, if any, and its database claim.
bool close_plesk(Fleet& fleet);
// The database and its companion files; errors are ignored.
void delete_plesk_db(const Fleet& fleet);
void plesk_notice(Fleet& fleet, ServiceNotice notice);

}  // namespace corvessa::service::fleet
