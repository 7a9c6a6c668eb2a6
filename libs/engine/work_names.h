#pragma once

#include <string_view>

namespace corvessa::engine {

// The engine's own items inside a synchronised root.
// Downloads are written here before they are moved into place.
inline constexpr std::string_view kStagingName = ".~sync-staging";
// Temporary names of items in the middle of a move.
inline constexpr std::string_view kMovePrefix = ".~sync-mv-";

}  // namespace corvessa::engine
