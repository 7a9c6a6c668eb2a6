#pragma once

#include <optional>
#include <string>
#include <vector>

namespace corvessa::service::wipe {

// What the desktop layer protects from a wipe and adds to it.
struct WipeGuard {
  // Folders the synchronised folder may neither lie in nor contain: the
  // application's data, configuration and local-data folders.
  std::vector<std::string> protected_paths;
  // Further folders to empty afterwards: the application's cache.
  std::vector<std::string> extra_dirs;
  // Never accepted as the synchronised folder.
  std::optional<std::string> home;
};

}  // namespace corvessa::service::wipe
