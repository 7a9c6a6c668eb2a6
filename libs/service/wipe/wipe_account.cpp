#include "service/wipe/wipe_account.h"

#include <fmt/format.h>

#include "engine/exec/crash_point.h"
#include "service/account/folder_owner.h"
#include "service/log/logfile.h"
#include "service/wipe/clear_dir.h"
#include "service/wipe/wipe_folder.h"

namespace corvessa::service::wipe {

namespace {

constexpr std::string_view kWebViewData = "EBWebView";

// The files removed by every run so far; the errors are the latest walk's.
protocol::WipeDoneReport merged(const protocol::WipeDoneReport& so_far, const Counts& counts) {
  return {.removed_files = so_far.removed_files + counts.removed, .errors = counts.errors};
}

// Deletes the folder's content, then the data folders. `pending`, when
// present, is recorded as under way: it keeps the counts durably as they
// grow and becomes ready to send once everything is deleted.
protocol::WipeDoneReport carry_out(const UnderWay& target, const std::string& data_dir,
                                   const WipeGuard& guard, Pending* pending, bool resumed,
                                   std::optional<std::string> unsaved) {
  const protocol::WipeDoneReport so_far = pending ? pending->report : protocol::WipeDoneReport{};
  const auto record = [&](const protocol::WipeDoneReport& report) {
    if (!pending) return;
    pending->report = report;
    if (auto written = rewrite_pending(data_dir, *pending); !written && !unsaved) {
      unsaved = written.error();
    }
  };

  const Outcome outcome = wipe_folder(
      target.local_root, account::FolderOwner::normalised(target.server_url, target.email),
      guard.home, guard.protected_paths, nullptr,
      [&](const Counts& counts) { record(merged(so_far, counts)); });
  engine::exec::crash_point(kCrashFolderEmptied);
  // Refused again after a crash, the folder was emptied (its marker goes
  // last) or refused by the run that counted it.
  const protocol::WipeDoneReport report = outcome   ? merged(so_far, *outcome)
                                          : resumed ? so_far
                                                    : report_of(outcome);
  record(report);

  engine::exec::crash_point(kCrashDataClearing);
  clear_dir(data_dir, {kWebViewData, kPendingFile});
  for (const std::string& extra : guard.extra_dirs) clear_dir(extra, {});
  if (pending) {
    pending->under_way.reset();
    record(report);
  }

  log_outcome(outcome);
  if (unsaved) {
    logfile::warn(fmt::format("conferma della cancellazione a distanza non salvata: {}", *unsaved));
  }
  return report;
}

}  // namespace

protocol::WipeDoneReport wipe_account(const AccountWipe& wipe) {
  const UnderWay target{
      .local_root = wipe.local_root, .server_url = wipe.server_url, .email = wipe.email};
  std::optional<Pending> pending;
  if (wipe.credentials) pending = Pending::make(*wipe.credentials, {}, wipe.now_s);
  std::optional<std::string> unsaved;
  if (pending) {
    // Durable before the first deletion, so that a crash leaves a wipe to
    // finish rather than a folder emptied without a word to the server.
    pending->under_way = target;
    if (auto saved = save_pending(wipe.data_dir, wipe.app_id, *pending, wipe.keyring); !saved) {
      unsaved = saved.error();
      pending.reset();
    }
  }
  return carry_out(target, wipe.data_dir, wipe.guard, pending ? &*pending : nullptr, false,
                   std::move(unsaved));
}

void finish_wipe(const std::string& data_dir, Pending& pending, const WipeGuard& guard) {
  if (!pending.under_way) return;
  const UnderWay target = *pending.under_way;
  (void)carry_out(target, data_dir, guard, &pending, true, std::nullopt);
}

}  // namespace corvessa::service::wipe
