#pragma once

#include <filesystem>
#include <string>

#include "desktop/update/updater_key.h"
#include "http/client_options.h"

namespace corvessa::desktop::update {

// A release a check confirmed for installation, with everything the
// installation needs.
struct PreparedUpdate {
  // As the manifest gives it.
  std::string version;
  std::string url;
  std::string signature;
  // The check's, its proxy pinned.
  http::ClientOptions options;
  UpdaterKey key;
  // The AppImage file to replace.
  std::filesystem::path target;
};

}  // namespace corvessa::desktop::update
