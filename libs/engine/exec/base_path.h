#pragma once

#include <optional>
#include <string>

#include "engine/model/base_row.h"
#include "platform/relpath.h"
#include "protocol/ids.h"

namespace corvessa::engine::exec {

// The local path of a node from the base rows' local names, or none when its
// parent chain is broken, loops or is too long.
std::optional<platform::RelPath> base_path_of(const model::BaseMap& base,
                                              const protocol::NodeId& node,
                                              const protocol::NodeId& root);

// The last component of a path, empty for the root.
inline std::string last_name(const platform::RelPath& path) {
  return path.is_root() ? std::string() : path.components().back();
}

}  // namespace corvessa::engine::exec
