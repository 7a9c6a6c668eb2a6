/*
 * Finds a bundled file by a scan for its exact path, with "/" standing for the index page, and
 * passes on the bridge script.
 */
#include "app/assets.h"

namespace corvessa::embedded {
std::string_view web_bridge_js();
}  // namespace corvessa::embedded

namespace corvessa::app {

std::optional<Asset> find_asset(std::string_view path) {
  if (path == "/") path = "/index.html";
  for (const BundleFile& file : bundle_files()) {
    if (file.path == path) return file.asset;
  }
  return std::nullopt;
}

std::string_view bridge_script() { return embedded::web_bridge_js(); }

}  // namespace corvessa::app
