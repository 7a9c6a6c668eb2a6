#pragma once

#include <map>
#include <optional>
#include <string>

#include "engine/plan/nodes.h"
#include "platform/relpath.h"
#include "platform/rules.h"

namespace corvessa::engine::plan {

// Where the new remote nodes land, by the local key and by the server key of
// the place. Each key is kept as one text, its components each after a NUL,
// so that a step of a look-up compares one string. Ordered, not hashed: the
// nodes are added and the items looked up in about path order, so that
// consecutive look-ups walk the same cached part of the tree.
class ArrivingNodes {
 public:
  // Of nodes landing on one key the last added stays.
  void add(const platform::PlatformRules& rules, const platform::RelPath& place, Slot node);
  bool empty() const { return by_local_key_.empty(); }
  // The node landing on the path's local key, else on its server key.
  std::optional<Slot> find(const platform::PlatformRules& rules,
                           const platform::RelPath& path) const;

 private:
  std::map<std::string, Slot, std::less<>> by_local_key_;
  std::map<std::string, Slot, std::less<>> by_server_key_;
};

}  // namespace corvessa::engine::plan
