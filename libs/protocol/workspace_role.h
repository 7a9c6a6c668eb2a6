#pragma once

#include <array>
#include <string_view>

#include "base/json/enum.h"

namespace corvessa::protocol {

// A user's role in a team space. Roles this client does not know read as
// `kUnknown` rather than failing the record that holds them.
enum class WorkspaceRole { kAdmin, kEditor, kContributor, kUnknown };

}  // namespace corvessa::protocol

namespace corvessa::base::json {

template <>
struct EnumTraits<protocol::WorkspaceRole> {
  static constexpr std::array<std::string_view, 4> names{"admin", "editor", "contributor",
                                                         "unknown"};
  static constexpr protocol::WorkspaceRole catch_all = protocol::WorkspaceRole::kUnknown;
};

}  // namespace corvessa::base::json
