#include "service/wipe/wipe_account.h"

#include <fmt/format.h>

#include "service/account/folder_owner.h"
#include "service/log/logfile.h"
#include "service/wipe/clear_dir.h"
#include "service/wipe/wipe_folder.h"

namespace corvessa::service::wipe {

namespace {

constexpr std::string_view kWebViewData = "EBWebView";

}  // namespace

protocol::WipeDoneReport wipe_account(const AccountWipe& wipe) {
  const Outcome outcome =
      wipe_folder(wipe.local_root, account::FolderOwner::normalised(wipe.server_url, wipe.email),
                  wipe.guard.home, wipe.guard.protected_paths);
  const protocol::WipeDoneReport report = report_of(outcome);

  std::optional<std::expected<void, std::string>> saved;
  if (wipe.credentials) {
    if (auto pending = Pending::make(*wipe.credentials, report, wipe.now_s)) {
      saved = save_pending(wipe.data_dir, wipe.app_id, *pending, wipe.keyring);
    }
  }

  clear_dir(wipe.data_dir, {kWebViewData, kPendingFile});
  for (const std::string& extra : wipe.guard.extra_dirs) clear_dir(extra, {});

  log_outcome(outcome);
  if (saved && !*saved) {
    logfile::warn(
        fmt::format("conferma della cancellazione a distanza non salvata: {}", saved->error()));
  }
  return report;
}

}  // namespace corvessa::service::wipe
