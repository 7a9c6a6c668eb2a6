/*
 * Recognizes the request for a diagnostics report, gathers what it tells and formats it. Probing
 * and formatting meet only in a Readiness value: probe_readiness fills it from the running system,
 * and diagnostics_report reads nothing else, so it can be given made-up values. A probe without an
 * answer still yields a word or a "?" for its line.
 */
#include "desktop/start/diagnostics.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string_view>

#include "base/utf8.h"
#include "desktop/linux/tray_available.h"
#include "desktop/start/app_config.h"

namespace corvessa::desktop::start {
namespace {

using service::signin::SecretState;

std::string_view package_text(const Readiness& r) {
  switch (r.package) {
    case PackageKind::kDeb:
      return "deb";
    case PackageKind::kRpm:
      return "rpm";
    case PackageKind::kAppImage:
      return "appimage";
    // Only a kind that was not recorded falls through to APPIMAGE; a recorded deb stays "deb" even
    // with the variable set.
    case PackageKind::kUnknown:
      break;
  }
  return r.appimage_env ? "appimage" : "non indicato";
}

std::string_view keyring_text(SecretState state) {
  switch (state) {
    case SecretState::kOk:
      return "pronto";
    case SecretState::kNoService:
      return "assente (nessun Secret Service)";
    case SecretState::kNoCollection:
      return "manca la raccolta predefinita (portachiavi «Login»)";
    case SecretState::kLocked:
      return "bloccato";
    case SecretState::kUnknown:
      break;
  }
  return "non controllabile";
}

}  // namespace

bool wants_diagnostics(std::span<const std::string> args) {
  for (const std::string& arg : args) {
    if (arg == "--diagnostica" || arg == "--diagnostics") return true;
  }
  return false;
}

Readiness probe_readiness() {
  Readiness r;
  r.keyring = service::signin::secret_state();
  r.package = package_kind();
  r.appimage_env = std::getenv("APPIMAGE") != nullptr;
  r.tray = linux::tray_available();
  // Bytes that are not valid UTF-8 are dropped here and the report prints "?" for them.
  if (const char* session = std::getenv("XDG_SESSION_TYPE");
      session != nullptr && base::utf8::is_valid(session)) {
    r.session_type = session;
  }
  struct stat status;
  // A successful stat shows that the node exists, not that this user may open it.
  r.fuse = ::stat("/dev/fuse", &status) == 0;
  return r;
}

std::string diagnostics_report(const Readiness& r) {
  std::string out;
  auto line = [&out](std::string_view label, std::string_view value) {
    out.append(label).append(" ").append(value).append("\n");
  };
  line(app_config::kProductName, app_config::kVersion);
  line("sistema:", app_config::kSystem);
  line("pacchetto:", package_text(r));
  line("portachiavi:", keyring_text(r.keyring));
  line("area di notifica:", r.tray ? "sì" : "no");
  line("sessione grafica:", r.session_type ? std::string_view(*r.session_type) : "?");
  line("FUSE (/dev/fuse, per l'AppImage):", r.fuse ? "presente" : "assente");
  return out;
}

}  // namespace corvessa::desktop::start
