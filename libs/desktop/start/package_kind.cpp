#include "desktop/start/package_kind.h"

namespace corvessa::desktop::start {

PackageKind package_kind() {
  constexpr std::string_view recorded = CORVESSA_PACKAGE_KIND;
  if (recorded == "deb") return PackageKind::kDeb;
  if (recorded == "rpm") return PackageKind::kRpm;
  if (recorded == "appimage") return PackageKind::kAppImage;
  return PackageKind::kUnknown;
}

bool is_appimage(PackageKind kind, bool appimage_env) {
  return kind == PackageKind::kAppImage || (kind == PackageKind::kUnknown && appimage_env);
}

}  // namespace corvessa::desktop::start
