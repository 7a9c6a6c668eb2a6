#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace corvessa::desktop::start {

enum class PackageKind { kUnknown, kDeb, kRpm, kAppImage };

// The size of the section ".corvessa_kind" that holds the kind's name,
// padded with zero bytes.
inline constexpr std::size_t kRecordedKindSize = 16;

// The kind the packaging step recorded in this executable.
PackageKind package_kind();

// The kind is "appimage"; or unknown while APPIMAGE is set, empty or not.
bool is_appimage(PackageKind kind, bool appimage_env);

}  // namespace corvessa::desktop::start
