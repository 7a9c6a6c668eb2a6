/*
 * Indexes the places where new remote nodes will land, so that a local path can be matched to the
 * node arriving there. Each place is stored under two keys, one folded from the names as given and
 * one from their server forms, and a look-up builds its keys the same way.
 */
#include "engine/plan/arriving.h"

#include "protocol/names.h"

namespace corvessa::engine::plan {
namespace {

std::string local_key(const platform::PlatformRules& rules, const platform::RelPath& path) {
  std::string key;
  for (const std::string& name : path.components()) {
    // Without the separator, "ab/c" and "a/bc" would run together into one key.
    key.push_back('\0');
    key += rules.name_key(name);
  }
  return key;
}

std::string server_key(const platform::PlatformRules& rules, const platform::RelPath& path) {
  std::string key;
  for (const std::string& name : path.components()) {
    key.push_back('\0');
    key += rules.name_key(protocol::server_form(name));
  }
  return key;
}

}  // namespace

void ArrivingNodes::add(const platform::PlatformRules& rules, const platform::RelPath& place,
                        Slot node) {
  by_local_key_.insert_or_assign(local_key(rules, place), node);
  by_server_key_.insert_or_assign(server_key(rules, place), node);
}

std::optional<Slot> ArrivingNodes::find(const platform::PlatformRules& rules,
                                        const platform::RelPath& path) const {
  // `add` fills both maps together, so one empty map means there is nothing to find and no key
  // need be built.
  if (by_local_key_.empty()) return std::nullopt;
  if (const auto found = by_local_key_.find(local_key(rules, path)); found != by_local_key_.end()) {
    return found->second;
  }
  if (const auto found = by_server_key_.find(server_key(rules, path));
      found != by_server_key_.end()) {
    return found->second;
  }
  return std::nullopt;
}

}  // namespace corvessa::engine::plan
