#include "desktop/update/same_release.h"

#include "desktop/update/url_form.h"

namespace corvessa::desktop::update {

bool same_release(const VerifiedRelease& verified, const RemoteRelease& remote) {
  const RemotePackage* package = remote.package(verified.platform);
  if (package == nullptr) return false;
  const auto verified_url = normalized_url(verified.url);
  if (!verified_url || *verified_url != package->url) return false;
  return verified.matches(remote.version, package->url, package->signature);
}

}  // namespace corvessa::desktop::update
