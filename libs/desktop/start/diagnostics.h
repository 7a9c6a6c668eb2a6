#pragma once

#include <optional>
#include <span>
#include <string>

#include "desktop/start/package_kind.h"
#include "service/signin/secret_service.h"

namespace corvessa::desktop::start {

// Whether an argument, the program name included, is exactly "--diagnostica"
// or "--diagnostics".
bool wants_diagnostics(std::span<const std::string> args);

// What the report tells, gathered before any of it is printed.
struct Readiness {
  PackageKind package = PackageKind::kUnknown;
  // APPIMAGE is set (possibly empty).
  bool appimage_env = false;
  service::signin::SecretState keyring = service::signin::SecretState::kUnknown;
  bool tray = false;
  // XDG_SESSION_TYPE; none when unset or not valid text.
  std::optional<std::string> session_type;
  bool fuse = false;
};

// Asks this computer: the keyring first, as that may wait on the bus.
Readiness probe_readiness();

// The seven lines of the report.
std::string diagnostics_report(const Readiness& readiness);

}  // namespace corvessa::desktop::start
