#pragma once

#include <expected>
#include <set>
#include <string>
#include <string_view>

#include "base/json/error.h"
#include "protocol/ids.h"

namespace corvessa::protocol {

// Node ids in ascending byte order, as the selective-sync exclusions keep them.
using NodeIdSet = std::set<NodeId>;

// Compact JSON array of strings in ascending byte order: ["12","7","a9"].
std::string write_node_id_set(const NodeIdSet& set);

// Any JSON array of strings, in any order; duplicates collapse into one member.
std::expected<NodeIdSet, base::json::Error> read_node_id_set(std::string_view text);

}  // namespace corvessa::protocol
