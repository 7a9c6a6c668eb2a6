#include "protocol/node_id_set.h"

#include <iterator>
#include <utility>
#include <vector>

#include "base/json/json.h"

namespace corvessa::protocol {

std::string write_node_id_set(const NodeIdSet& set) {
  base::json::Array out;
  out.reserve(set.size());
  for (const NodeId& id : set) out.push_back(id.to_json());
  return base::json::write_compact(base::json::Value(std::move(out)));
}

std::expected<NodeIdSet, base::json::Error> read_node_id_set(std::string_view text) {
  auto ids = base::json::read_text<std::vector<NodeId>>(text);
  if (!ids) return std::unexpected(std::move(ids.error()));
  return NodeIdSet(std::make_move_iterator(ids->begin()), std::make_move_iterator(ids->end()));
}

}  // namespace corvessa::protocol
