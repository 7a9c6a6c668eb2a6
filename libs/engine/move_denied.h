#pragma once

#include <cstdint>
#include <map>

#include "protocol/ids.h"

namespace corvessa::engine {

// The kind of move the server refused for a node; remembered until the
// rights change, so that the planner does not ask again.
enum class MoveDenied : std::uint8_t {
  // Refused because of the user's role in the space.
  kByRole,
  // A rename in place was refused, or the request was invalid.
  kSameFolder,
  // A move into another folder was refused.
  kOtherFolder,
};

using MoveDeniedMap = std::map<protocol::NodeId, MoveDenied>;

}  // namespace corvessa::engine
