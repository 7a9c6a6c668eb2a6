#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "http/client_options.h"

// The updater's own reading of a manifest, independent of its verification:
// what it would download and install.
namespace corvessa::desktop::update {

// The most a manifest, or its signature, may weigh.
inline constexpr std::size_t kManifestLimit = 262'144;

struct RemotePackage {
  // Normalised.
  std::string url;
  std::string signature;
};

struct RemoteRelease {
  std::string version;
  std::map<std::string, RemotePackage> platforms;

  // The package for `platform`; null when the release has none.
  const RemotePackage* package(std::string_view platform) const;
};

// Reads "version" and, for each platform, "url" and "signature"; other keys
// are ignored.
std::expected<RemoteRelease, std::string> read_remote_release(std::string_view manifest);

// Decides whether the updater takes a release: (installed version, release).
using ReleaseFilter = std::function<bool(std::string_view, const RemoteRelease&)>;

// Fetches `endpoint` with `options` and reads it; the release when `accept`
// takes it. The error is a text for the log.
std::expected<std::optional<RemoteRelease>, std::string> find_release(
    std::string_view endpoint, const http::ClientOptions& options,
    std::string_view installed_version, const ReleaseFilter& accept);

}  // namespace corvessa::desktop::update
