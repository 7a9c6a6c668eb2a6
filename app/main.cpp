#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/test_hooks.h"
#include "desktop/linux/activation_token.h"
#include "desktop/start/app_config.h"
#include "desktop/start/diagnostics.h"
#include "desktop/start/package_kind.h"

namespace {

namespace app_config = corvessa::desktop::app_config;
namespace linux = corvessa::desktop::linux;
namespace start = corvessa::desktop::start;

// Updates itself only as an AppImage, and only with a key to check them by.
bool updates_itself() {
  return !app_config::updater_pubkey().empty() &&
         start::is_appimage(start::package_kind(), std::getenv("APPIMAGE") != nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  // Before anything else, so that the report works while the program runs.
  if (start::wants_diagnostics(args)) {
    const std::string report = start::diagnostics_report(start::probe_readiness());
    std::fwrite(report.data(), 1, report.size(), stdout);
    return EXIT_SUCCESS;
  }
  linux::forward_activation_token(args);
  corvessa::app::test_hooks::apply_loopback_http();
  return corvessa::app::run_application(args, updates_itself());
}
