#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "desktop/update/channel.h"
#include "desktop/update/semver.h"

namespace corvessa::desktop::update {

// A release whose manifest and package signature passed every check.
struct VerifiedRelease {
  // The platform key its entry was found under.
  std::string platform;
  // The entry's "url" and "signature", unchanged.
  std::string url;
  std::string signature;
  SemVer version;
  // Release notes by language code.
  std::map<std::string, std::string> notes;
  Channel channel = Channel::kStable;

  // Whether a release described elsewhere is this one: the same version,
  // the same address byte for byte and the same signature.
  bool matches(std::string_view version_text, std::string_view address,
               std::string_view signature_text) const;

  // The highest version; of equal ones the last. Null for none.
  static const VerifiedRelease* newest(std::span<const VerifiedRelease> releases);

  friend bool operator==(const VerifiedRelease&, const VerifiedRelease&) = default;
};

}  // namespace corvessa::desktop::update
