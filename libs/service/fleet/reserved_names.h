#pragma once

#include <map>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "platform/rules.h"

namespace corvessa::service::fleet {

// The special folders at the top of the personal root, by role ("workspaces",
// "shared", "plesk", "plesk_aside", "plesk_archive"): at most one folder name
// per role. Written by the fleet's thread, read by the personal engine's
// wrappers from whatever thread the engine scans on; shared by handle.
class ReservedNames {
 public:
  void set(std::string_view role, std::string folder);
  void clear(std::string_view role);
  // Whether `name` shares its key under `rules` with any registered folder.
  bool contains(const platform::PlatformRules& rules, std::string_view name) const;

 private:
  mutable std::shared_mutex mutex_;
  std::map<std::string, std::string, std::less<>> by_role_;
};

void set_reserved(ReservedNames& registry, std::string_view role, std::string folder);
void clear_reserved(ReservedNames& registry, std::string_view role);
bool is_reserved(const platform::PlatformRules& rules, const ReservedNames& registry,
                 std::string_view name);

}  // namespace corvessa::service::fleet
