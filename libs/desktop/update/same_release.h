#pragma once

#include "desktop/update/remote_release.h"
#include "desktop/update/verified_release.h"

namespace corvessa::desktop::update {

// Whether the updater's reading of the manifest describes exactly the
// verified release: the package of the verified platform, at the verified
// address, with the verified signature and version. Whether it is newer was
// settled by the verification.
bool same_release(const VerifiedRelease& verified, const RemoteRelease& remote);

}  // namespace corvessa::desktop::update
