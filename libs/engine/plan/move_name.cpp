/*
 * Makes a node's move name from a fixed prefix and its id in hex, and tells such names by prefix
 * and length alone.
 */
#include "engine/plan/move_name.h"

#include "engine/plan/hex_id.h"
#include "engine/work_names.h"

namespace corvessa::engine::plan {

bool is_move_name(std::string_view name) {
  return name.size() >= 10 && name.starts_with(kMovePrefix);
}

std::string move_name(const protocol::NodeId& node) {
  return std::string(kMovePrefix) + hex_id(node.text());
}

}  // namespace corvessa::engine::plan
