/*
 * Gives the fixed English word for a workspace role.
 */
#include "protocol/workspace.h"

#include <utility>

#include "protocol/lenient.h"

namespace corvessa::protocol {

namespace json = base::json;

std::string_view display_name(WorkspaceRole role) {
  switch (role) {
    case WorkspaceRole::kAdmin:
      return "Admin";
    case WorkspaceRole::kEditor:
      return "Editor";
    case WorkspaceRole::kContributor:
      return "Contributor";
    case WorkspaceRole::kUnknown:
      return "Unknown";
  }
  // Reached only for a value outside the named enumerators, since each of those returns inside the
  // switch.
  return "Unknown";
}

}  // namespace corvessa::protocol
