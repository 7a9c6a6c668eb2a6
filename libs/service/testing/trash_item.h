/*
 * Builds a trash entry for tests from plain strings, which are taken by value and moved in.
 */
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "protocol/trash.h"

namespace corvessa::service::testing {

// A listed trash entry, deleted from this device unless told otherwise.
inline protocol::TrashItem trash_item(
    std::string id, protocol::NodeKind kind, std::string path, std::string at,
    std::optional<protocol::DeletedFrom> from = protocol::DeletedFrom::kThisDevice) {
  // Designated initialisers must follow the member order of `TrashItem`. Passing `std::nullopt` as
  // `from` leaves the origin absent.
  return protocol::TrashItem{.id = protocol::NodeId(std::move(id)),
                             .kind = kind,
                             .original_path = std::move(path),
                             .deleted_at = std::move(at),
                             .deleted_from = from};
}

}  // namespace corvessa::service::testing
