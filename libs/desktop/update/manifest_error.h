#pragma once

#include <string>
#include <vector>

namespace corvessa::desktop::update {

// Why a manifest was rejected.
struct ManifestError {
  enum class Kind {
    // values: the `UpdateVerifyError` text.
    kSignature,
    // values: the reader's description, or "pub_date: …" / "expires_at: …".
    kInvalid,
    // values: the "format" number.
    kUnsupportedFormat,
    // values: the manifest's channel, the expected one.
    kChannelMismatch,
    kExpired,
    // values: the version text as given.
    kInvalidVersion,
    // values: the manifest's version, the installed one, both canonical.
    kDowngrade,
    // values: the version text as given.
    kPrereleaseOnStable,
    // values: the platform key.
    kNotHttps,
    // values: the platform key, the `UpdateVerifyError` text.
    kPackageSignature,
    // values: the platform key, the signed version (None or Some("…")), the
    // manifest's version in canonical form.
    kSignedVersionMismatch,
  };

  Kind kind;
  std::vector<std::string> values;

  // The Italian text of the log lines.
  std::string text() const;

  friend bool operator==(const ManifestError&, const ManifestError&) = default;
};

}  // namespace corvessa::desktop::update
