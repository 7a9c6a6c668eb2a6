#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace corvessa::app {

// One file of the embedded web bundle.
struct Asset {
  std::string_view mime_type;
  std::string_view bytes;
};

// A file of the bundle at its path in the page's origin.
struct BundleFile {
  std::string_view path;
  Asset asset;
};

// Every file of the web UI's build, generated with the build.
std::span<const BundleFile> bundle_files();

// The file at `path` ("/index.html"); "/" is the index page. None for a path
// the bundle does not hold.
std::optional<Asset> find_asset(std::string_view path);

// The script that gives a page its bridge, run before the page's own scripts.
std::string_view bridge_script();

}  // namespace corvessa::app
