/*
 * Serializes restore results through `json::to_value` first, as the single-item methods do.
 */
#include "protocol/trash.h"

#include <utility>

namespace corvessa::protocol {

namespace json = base::json;

std::string to_compact_json(const std::vector<TrashRestoreResult>& results) {
  return json::write_compact(json::to_value(results));
}

}  // namespace corvessa::protocol
