/*
 * Compares a verified release with one described as text, and picks the highest of a list.
 */
#include "desktop/update/verified_release.h"

#include "base/unicode.h"
#include "desktop/update/verify_manifest.h"

namespace corvessa::desktop::update {

bool VerifiedRelease::matches(std::string_view version_text, std::string_view address,
                              std::string_view signature_text) const {
  // Text that does not parse as a version matches nothing.
  const auto remote = parse_version(version_text);
  return remote && *remote == version && address == url &&
         base::unicode::trim(signature_text) == base::unicode::trim(signature);
}

const VerifiedRelease* VerifiedRelease::newest(std::span<const VerifiedRelease> releases) {
  const VerifiedRelease* best = nullptr;
  for (const VerifiedRelease& release : releases) {
    // With >= a later release of equal version replaces the earlier one. The pointer leads into
    // the caller's span.
    if (best == nullptr || release.version >= best->version) best = &release;
  }
  return best;
}

}  // namespace corvessa::desktop::update
