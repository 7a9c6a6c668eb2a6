#include "desktop/start/package_kind.h"

#include <cstddef>
#include <string>

namespace corvessa::desktop::start {

// The build's kind, in a section of its own that the packaging step
// rewrites in the finished executable (objcopy --update-section), so that
// one build serves every package.
[[gnu::used, gnu::section(".corvessa_kind")]] char recorded_kind[kRecordedKindSize] =
    CORVESSA_PACKAGE_KIND;

PackageKind package_kind() {
  // Read as memory, so the compiler cannot fold the build's value in.
  const volatile char* bytes = recorded_kind;
  std::string recorded;
  for (std::size_t i = 0; i < kRecordedKindSize && bytes[i] != '\0'; ++i) recorded += bytes[i];
  if (recorded == "deb") return PackageKind::kDeb;
  if (recorded == "rpm") return PackageKind::kRpm;
  if (recorded == "appimage") return PackageKind::kAppImage;
  return PackageKind::kUnknown;
}

bool is_appimage(PackageKind kind, bool appimage_env) {
  return kind == PackageKind::kAppImage || (kind == PackageKind::kUnknown && appimage_env);
}

}  // namespace corvessa::desktop::start
