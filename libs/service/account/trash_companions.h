#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "protocol/trash.h"

namespace corvessa::service::account::trash {

// Unix seconds of an RFC 3339 date-time with any offset; none for other text.
std::optional<std::int64_t> rfc3339_secs(std::string_view text);

// Deleted by a sync client, here or elsewhere, rather than on the web or by
// the server: only then do a folder's contents go to the trash one by one.
bool deleted_from_a_device(const protocol::TrashItem& item);

// The items deleted from the same source within the 60 s before the folder
// and below its path, shallowest first: what went to the trash with it.
std::vector<protocol::NodeId> companions(const protocol::TrashItem& folder,
                                         std::span<const protocol::TrashItem> listed);

}  // namespace corvessa::service::account::trash
