#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/relpath.h"
#include "protocol/ids.h"

namespace corvessa::engine::exec {

// A failing item and when it may run again; kept in memory only.
struct ItemFailure {
  platform::RelPath path;
  // The rendering of the action that failed last.
  std::string label;
  std::optional<protocol::NodeId> node;
  // Monotonic ms from which the item may run again; the largest value means
  // never by itself.
  std::uint64_t next_at = 0;
  // Consecutive failures with the same label.
  std::uint32_t attempts = 0;
  // The local disk was full: retried at the base delay for as long as it
  // lasts, since only freed space ends it.
  bool no_space = false;
  friend bool operator==(const ItemFailure&, const ItemFailure&) = default;
};

// By failure key: the action's variant name, ":" and its path.
using FailureMap = std::map<std::string, ItemFailure>;

}  // namespace corvessa::engine::exec
