#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/update/manifest.h"
#include "desktop/update/manifest_error.h"
#include "desktop/update/semver.h"
#include "desktop/update/updater_key.h"
#include "desktop/update/verified_release.h"

// Whether a published release may be offered. Pure: the time comes in the
// context.
namespace corvessa::desktop::update {

struct VerifyContext {
  std::string installed_version;
  // Most specific first.
  std::vector<std::string> platform_keys;
  // Seconds since 1970-01-01T00:00:00Z.
  std::int64_t now = 0;
  Channel channel = Channel::kStable;
};

// The release on offer; none when it is the installed version or has no
// package for any of the platform keys. Nothing of the manifest is read
// before its signature has passed.
std::expected<std::optional<VerifiedRelease>, ManifestError> verify_manifest(
    const UpdaterKey& key, std::string_view manifest, std::optional<std::string_view> signature,
    const VerifyContext& context);

// The form, the signing key and the signed version of a package signature;
// the package bytes are checked when the package is installed.
std::expected<void, ManifestError> check_package_signature(const UpdaterKey& key,
                                                           std::string_view platform,
                                                           const PlatformEntry& entry,
                                                           const SemVer& version);

// The "version:" field of the trusted comment, untrimmed; none when the
// signature does not read or names no version.
std::optional<std::string> signed_version(std::string_view signature);

// A version with any leading lowercase "v"s, white space around it ignored.
std::expected<SemVer, ManifestError> parse_version(std::string_view text);

}  // namespace corvessa::desktop::update
