#include "protocol/workspace.h"

namespace corvessa::protocol {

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
  return "Unknown";
}

}  // namespace corvessa::protocol
