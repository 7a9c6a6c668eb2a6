#pragma once

#include <string>
#include <string_view>

#include "protocol/ids.h"

namespace corvessa::engine::plan {

// The name an item has in the middle of a two-step move.
bool is_move_name(std::string_view name);
// The temporary name that frees the node's place, on the server and locally.
std::string move_name(const protocol::NodeId& node);

}  // namespace corvessa::engine::plan
