#pragma once

#include <optional>
#include <string_view>

namespace corvessa::desktop::start {

enum class PackageKind { kUnknown, kDeb, kRpm, kAppImage };

// The kind the packaging step recorded in this executable.
PackageKind package_kind();

// The kind is "appimage"; or unknown while APPIMAGE is set, empty or not.
bool is_appimage(PackageKind kind, bool appimage_env);

}  // namespace corvessa::desktop::start
