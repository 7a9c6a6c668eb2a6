/*
 * Decides whether a signed manifest offers an update, and returns the release, nothing, or the
 * first reason for refusal. verify_manifest works from the outside in: the signature over the raw
 * bytes, the format, the channel, the dates, the version against the installed one, then the
 * package for this platform. check_package_signature ties that package's signature to the same key
 * and to the manifest's version, which it reads through signed_version. The order of the checks
 * decides which error a caller sees when several things are wrong.
 */
#include "desktop/update/verify_manifest.h"

#include "base/unicode.h"
#include "desktop/update/text_form.h"
#include "desktop/update/utc.h"

namespace corvessa::desktop::update {
namespace {

using Kind = ManifestError::Kind;

constexpr std::string_view kHttps = "https://";
constexpr std::string_view kVersionField = "version:";

ManifestError error(Kind kind, std::vector<std::string> values = {}) {
  return {kind, std::move(values)};
}

std::string verify_text(UpdateVerifyError e) { return std::string(text(e)); }

// None, or Some("…") with double quotes and backslashes escaped.
std::string debug_text(const std::optional<std::string>& value) {
  if (!value) return "None";
  std::string out = "Some(\"";
  for (char c : *value) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\")";
}

bool names_version(const std::optional<std::string>& named, const SemVer& version) {
  if (!named) return false;
  // Parsed versions are compared, not their text, so "v1.8.0" names 1.8.0 while "1.8.0+b2" does
  // not.
  const auto parsed = parse_version(*named);
  return parsed && *parsed == version;
}

}  // namespace

std::expected<SemVer, ManifestError> parse_version(std::string_view text) {
  std::string_view rest = base::unicode::trim(text);
  while (rest.starts_with('v')) rest.remove_prefix(1);
  auto version = parse_semver(rest);
  // The error carries the text as it was given, white space included.
  if (!version) return std::unexpected(error(Kind::kInvalidVersion, {std::string(text)}));
  return std::move(*version);
}

std::optional<std::string> signed_version(std::string_view signature) {
  const auto file = decode_text(signature);
  const auto decoded = file ? minisign::read_signature(*file) : std::nullopt;
  if (!decoded) return std::nullopt;
  std::string_view comment = decoded->trusted_comment;
  for (;;) {
    const std::size_t tab = comment.find('\t');
    // When no tab is left, npos makes substr take the whole rest. In "file:a\tversion:1.8.0" the
    // first pass drops "file:a" and the second returns "1.8.0".
    const std::string_view field = comment.substr(0, tab);
    if (field.starts_with(kVersionField)) return std::string(field.substr(kVersionField.size()));
    if (tab == std::string_view::npos) return std::nullopt;
    comment.remove_prefix(tab + 1);
  }
}

std::expected<void, ManifestError> check_package_signature(const UpdaterKey& key,
                                                           std::string_view platform,
                                                           const PlatformEntry& entry,
                                                           const SemVer& version) {
  const std::string platform_key(platform);
  if (!entry.url.starts_with(kHttps))
    return std::unexpected(error(Kind::kNotHttps, {platform_key}));
  // Trimmed for the checks only; the release that verify_manifest returns carries the entry's text
  // unchanged.
  const std::string_view signature = base::unicode::trim(entry.signature);
  if (signature.empty()) {
    return std::unexpected(
        error(Kind::kPackageSignature,
              {platform_key, verify_text(UpdateVerifyError::kMissingSignature)}));
  }
  // Comes before the version is read, so a signature by another key is reported as that and not as
  // a version mismatch.
  if (auto own = key.decode_own(signature); !own) {
    return std::unexpected(
        error(Kind::kPackageSignature, {platform_key, verify_text(own.error())}));
  }
  const std::optional<std::string> named = signed_version(signature);
  if (!names_version(named, version)) {
    return std::unexpected(
        error(Kind::kSignedVersionMismatch, {platform_key, debug_text(named), version.text()}));
  }
  return {};
}

std::expected<std::optional<VerifiedRelease>, ManifestError> verify_manifest(
    const UpdaterKey& key, std::string_view bytes, std::optional<std::string_view> signature,
    const VerifyContext& context) {
  if (auto verified = key.verify(bytes, signature); !verified) {
    return std::unexpected(error(Kind::kSignature, {verify_text(verified.error())}));
  }
  auto manifest = read_manifest(bytes);
  if (!manifest) return std::unexpected(error(Kind::kInvalid, {std::move(manifest.error())}));
  if (manifest->format != 1) {
    return std::unexpected(error(Kind::kUnsupportedFormat, {std::to_string(manifest->format)}));
  }
  // Refused in both directions: a client on beta does not take a stable manifest either.
  if (manifest->channel != context.channel) {
    return std::unexpected(
        error(Kind::kChannelMismatch, {std::string(channel_name(manifest->channel)),
                                       std::string(channel_name(context.channel))}));
  }
  const auto expires_at = parse_utc(manifest->expires_at);
  if (!expires_at) {
    return std::unexpected(error(Kind::kInvalid, {"expires_at: " + manifest->expires_at}));
  }
  // The publication date only has to parse; one in the future is accepted.
  if (!parse_utc(manifest->pub_date)) {
    return std::unexpected(error(Kind::kInvalid, {"pub_date: " + manifest->pub_date}));
  }
  // The moment of expiry itself already counts as expired.
  if (context.now >= *expires_at) return std::unexpected(error(Kind::kExpired));

  auto version = parse_version(manifest->version);
  if (!version) return std::unexpected(std::move(version.error()));
  if (context.channel == Channel::kStable && !version->pre.empty()) {
    return std::unexpected(error(Kind::kPrereleaseOnStable, {manifest->version}));
  }
  const auto installed = parse_version(context.installed_version);
  if (!installed) return std::unexpected(installed.error());
  if (*version < *installed) {
    return std::unexpected(error(Kind::kDowngrade, {version->text(), installed->text()}));
  }
  // Returns before the package signature is checked: with nothing to install, it does not matter.
  if (*version == *installed) return std::nullopt;

  for (const std::string& platform : context.platform_keys) {
    const auto entry = manifest->platforms.entries.find(platform);
    if (entry == manifest->platforms.entries.end()) continue;
    // The first key that has an entry decides. If that entry fails, its error goes back and the
    // less specific keys are not tried.
    if (auto checked = check_package_signature(key, platform, entry->second, *version); !checked) {
      return std::unexpected(std::move(checked.error()));
    }
    // The version may be moved out only here, after the check above has used it.
    return VerifiedRelease{.platform = platform,
                           .url = entry->second.url,
                           .signature = entry->second.signature,
                           .version = std::move(*version),
                           .notes = std::move(manifest->notes_i18n.entries),
                           .channel = manifest->channel};
  }
  return std::nullopt;
}

}  // namespace corvessa::desktop::update
