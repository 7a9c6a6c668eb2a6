#pragma once

#include <optional>
#include <string>
#include <unordered_map>

#include "engine/plan/nodes.h"
#include "platform/relpath.h"
#include "platform/rules.h"

namespace corvessa::engine::plan {

// Where the new remote nodes land, by the local key and by the server key of
// the place. Each key is kept as one text, its components each after a NUL,
// so that a look-up hashes and compares one string.
class ArrivingNodes {
 public:
  // Of nodes landing on one key the last added stays.
  void add(const platform::PlatformRules& rules, const platform::RelPath& place, Slot node);
  bool empty() const { return by_local_key_.empty(); }
  // The node landing on the path's local key, else on its server key.
  std::optional<Slot> find(const platform::PlatformRules& rules,
                           const platform::RelPath& path) const;

 private:
  std::unordered_map<std::string, Slot> by_local_key_;
  std::unordered_map<std::string, Slot> by_server_key_;
};

}  // namespace corvessa::engine::plan
