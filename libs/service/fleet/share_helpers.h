#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "protocol/shared.h"
#include "service/events.h"
#include "service/fleet/fleet.h"

// What the share operations of the fleet have in common.
namespace corvessa::service::fleet {

// "sh:" and the share id.
std::string share_key(std::string_view id);

// Whether a share folder found missing was deleted by the user rather than
// left behind by a disk not mounted.
bool share_missing_by_user(const Fleet& fleet);

// The shares folder; call only with its name set.
std::string shares_dir(const Fleet& fleet);
// Inside the shares folder, for local copies of shares no longer synchronised.
std::string shares_aside_name(const Fleet& fleet);
std::string share_db_path(const Fleet& fleet, std::string_view id);

// The local folder name for a new share, free in the shares folder and
// among the other shares' folders.
std::string share_folder_for(const Fleet& fleet, const protocol::SharedFolder& share);

// Opens the engine of a share that has a layout entry; a failure leaves the
// share without engine until the next try.
void open_share(Fleet& fleet, const protocol::SharedFolder& share);
// Follows a change of the share's name or owner on disk.
void rename_share_folder(Fleet& fleet, const protocol::SharedFolder& share);
// Drops the share's open engine, if any, and its database claim.
bool close_share(Fleet& fleet, const std::string& id);

// The database and its companion files; errors are ignored.
void delete_share_db(const Fleet& fleet, std::string_view id);
void forget_share_perimeter(Fleet& fleet, std::string_view id);
void share_notice(Fleet& fleet, std::string_view id, std::optional<std::string> name,
                  ServiceNotice notice);

}  // namespace corvessa::service::fleet
