/*
 * Runs one service round over a Fleet. It refreshes the account, gives way to a wipe, a pause or a
 * terminal stop, brings workspaces, shares and the Plesk folder in line with the server, then runs
 * the engines that have news, the personal one first. Their outcomes are merged into one, and
 * end_round turns it into deadlines, flags and log lines before it is returned. RoundState carries
 * those deadlines and flags to the next round, while personal_pass_done in the Fleet keeps new
 * shares and a new Plesk folder back until the personal engine has had its turn.
 */
#include "service/fleet/service_round.h"

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "http/http_sync.h"
#include "platform/join_path.h"
#include "service/debug_text.h"
#include "service/fleet/common.h"
#include "service/fleet/mounted.h"
#include "service/fleet/plesk_helpers.h"
#include "service/fleet/round_outcomes.h"
#include "service/fleet/share_helpers.h"
#include "service/log/logfile.h"

namespace corvessa::service::fleet {
namespace {

using engine::events::EngineState;
using engine::events::StopReason;
using protocol::ErrorCode;

// Handed to each eviction step. A space that is not finished stays in layout.evicting and goes on
// in the next round that reaches evict_spaces.
constexpr std::size_t kEvictionBudget = 500;

using logfile::warn;
using logfile::info;

template <class Reason>
bool stopped_for(const engine::exec::Engine& engine) {
  const auto* stopped = engine.state().get_if<EngineState::Stopped>();
  return stopped != nullptr && stopped->reason.get_if<Reason>() != nullptr;
}

bool has_code(const protocol::ClientError& error, std::initializer_list<ErrorCode> codes) {
  const auto* api = error.api_error();
  // A failure that is not an API answer, such as a network error, carries no code and matches
  // nothing.
  if (api == nullptr) return false;
  for (ErrorCode code : codes) {
    if (api->code == code) return true;
  }
  return false;
}

// Results are ignored, so one engine's failure does not keep the others from their snapshot. The
// deadline has already moved by then, and a failed snapshot is not repeated until the next day.
void daily_snapshot(Fleet& fleet) {
  (void)fleet.main.force_remote_snapshot();
  for (auto& [id, space] : fleet.spaces) (void)space.engine.force_remote_snapshot();
  for (auto& [id, share] : fleet.shares) (void)share.engine.force_remote_snapshot();
  if (fleet.plesk) (void)fleet.plesk->engine.force_remote_snapshot();
}

void reconcile_plesk(Fleet& fleet) {
  // A setting not yet known counts as off, but only a removal already pending is carried on;
  // nothing new is removed here.
  if (!fleet.plesk_enabled.value_or(false)) {
    fleet.retry_plesk_removal();
    return;
  }
  // A first Plesk folder waits for the personal pass, while one that already has its name in the
  // layout goes on at once.
  if (!fleet.personal_pass_done && !fleet.plesk_layout.folder_name) return;
  auto read = fleet.client->plesk_backup_folder();
  if (!read) {
    // Only these codes mean that the server withdrew the folder. After any other error it stays as
    // it is and a later round asks again.
    if (has_code(read.error(), {ErrorCode::kPleskBackupDisabled, ErrorCode::kFeatureDisabled})) {
      fleet.plesk_folder = std::optional<protocol::PleskBackupFolder>();
      fleet.remove_plesk(PleskRemoval::kUnavailable);
      fleet.update_plesk_view();
    } else {
      warn(fmt::format("cartella Backup Plesk non letta: {}",
                       debug::bare_text(protocol::to_string(read.error()))));
    }
    return;
  }
  fleet.plesk_folder = *read;
  if (!*read) {
    fleet.remove_plesk(PleskRemoval::kUnavailable);
  } else {
    auto& layout = fleet.plesk_layout;
    if (layout.ask_continue && !layout.ask_notified) {
      // Marked and saved before the notice goes out, so later rounds do not ask the user again.
      layout.ask_notified = true;
      fleet.save_plesk_layout();
      plesk_notice(fleet, ServiceNotice::PleskBackupChoice{});
    }
    if (layout.deselected) {
      fleet.remove_plesk(PleskRemoval::kDeselected);
    } else {
      fleet.ensure_plesk(**read);
    }
  }
  fleet.retry_plesk_removal();
  fleet.update_plesk_view();
}

void reconcile_perimeters(Fleet& fleet) {
  (void)fleet.sync_workspaces();
  if (fleet.shares_enabled.value_or(false) &&
      (fleet.personal_pass_done || fleet.shares_layout.folder_name)) {
    fleet.reconcile_shares();
  }
  fleet.retry_plesk_archive();
  reconcile_plesk(fleet);
}

void apply_ransomware_list(Fleet& fleet, RoundState& state, LoopNow now) {
  if (!fleet.server || !fleet.server->ransomware_list_enabled()) return;
  // Loaded on first use and then kept in the RoundState across rounds.
  if (!state.ransomware) state.ransomware = account::RansomwareSource::load(fleet.state_dir);
  const bool changed =
      state.ransomware->refresh(*fleet.client, true, static_cast<std::int64_t>(now.unix_ms / 1000));
  const auto& cache = state.ransomware->cache();
  // The first pass hands over a cached list even if the refresh brought nothing new. From then on
  // only a changed list is passed to the engines.
  if ((changed || !state.ransomware_list_applied) && cache) {
    fleet.main.set_ransomware_list(cache->list);
    for (auto& [id, space] : fleet.spaces) space.engine.set_ransomware_list(cache->list);
  }
  state.ransomware_list_applied = true;
}

bool waits_for_room(const engine::exec::Engine& engine) {
  const auto* paused = engine.state().get_if<EngineState::Paused>();
  return paused != nullptr && paused->reason == engine::events::PauseReason::kDiskFull;
}

// Whether the personal perimeter has work; an outcome when the round must
// end without running anything.
std::variant<bool, RoundOutcome> personal_has_work(Fleet& fleet, bool everything) {
  // Room may be made anywhere on a full disk, unseen by the watcher: every
  // round looks again.
  if (everything || fleet.main.item_retry_due() || waits_for_room(fleet.main)) return true;
  // With no other reason to run, this single request decides: the personal engine runs only if the
  // server's cursor differs from the stored one.
  auto latest = fleet.client->latest_cursor();
  if (!latest) {
    // The engine's own calls tell the user what these mean: a pause, terms
    // to accept, an archive out of reach.
    if (has_code(latest.error(), {ErrorCode::kMaintenance, ErrorCode::kLegalAcceptanceRequired}) ||
        latest.error().kind() == protocol::ClientError::Kind::kNetwork) {
      return true;
    }
    // Any other error ends the round before an engine runs. The server's retry delay is passed on
    // if it sent one; an error without an API answer has none.
    const auto* api = latest.error().api_error();
    return RoundOutcome(RoundFailed{.retry_after_s = api ? api->retry_after_s : std::nullopt});
  }
  const auto stored = fleet.main.remote_cursor();
  // A cursor that is absent or cannot be read counts as work, as there is nothing to compare.
  if (!stored || !*stored) return true;
  return **stored != latest->text();
}

// Names the engines this round will run; find_news fills in all but `personal`.
struct News {
  bool personal = false;
  std::set<std::string> spaces;
  std::set<std::string> shares;
  bool plesk = false;

  bool any(const Fleet& fleet) const {
    // A pending eviction counts as news because evict_spaces runs only inside the engine pass;
    // without it a quiet fleet would never finish one.
    return personal || !spaces.empty() || !shares.empty() || plesk ||
           !fleet.layout.evicting.empty();
  }
};

void find_news(Fleet& fleet, bool everything, News& news) {
  for (auto& [id, space] : fleet.spaces) {
    // A space being emptied must not be synchronised in the same pass.
    if (fleet.layout.evicting.contains(id)) continue;
    // When everything is to be looked at, has_news is not asked at all.
    if (everything || space.has_news()) news.spaces.insert(id);
  }
  for (auto& [id, share] : fleet.shares) {
    if (everything || share.has_news()) news.shares.insert(id);
  }
  news.plesk = fleet.plesk && (everything || fleet.plesk->has_news());
}

void refresh_local_scans(Fleet& fleet) {
  // The personal engine is refreshed here only if a space is open; failures of these refreshes are
  // ignored.
  if (fleet.spaces.empty()) return;
  (void)fleet.main.refresh_local();
  for (auto& [id, space] : fleet.spaces) (void)space.engine.refresh_local();
}

void evict_spaces(Fleet& fleet) {
  // A copy, since the loop erases from layout.evicting as it goes.
  const std::set<std::string> evicting = fleet.layout.evicting;
  for (const std::string& id : evicting) {
    // A space that is no longer open has nothing left to evict and goes straight to the removal
    // below.
    if (auto open = fleet.spaces.find(id); open != fleet.spaces.end()) {
      auto finished = open->second.engine.evict_all_step(kEvictionBudget);
      if (!finished) {
        warn(fmt::format("spazio {}: sgombero non riuscito ({})", debug::bare_text(id),
                         finished.error().message()));
        continue;
      }
      // An error or an unfinished step leaves the id in the layout, so the eviction is tried again
      // later.
      if (!*finished) continue;
    }
    fleet.layout.evicting.erase(id);
    fleet.save_layout();
    fleet.remove_evicted_space(id);
  }
}

void run_spaces(Fleet& fleet, const std::set<std::string>& ids, RoundOutcome& outcome) {
  for (const std::string& id : ids) {
    auto open = fleet.spaces.find(id);
    // The ids were collected before the pass, which may have closed a space since.
    if (open == fleet.spaces.end()) continue;
    RoundOutcome next = engine_round(open->second.engine);
    // A stopped space does not stop the round: its outcome is left out of the merge, and only
    // revoked access leads to its being archived.
    if (!std::holds_alternative<RoundStopped>(next)) {
      outcome = merge_outcome(outcome, next);
    } else if (stopped_for<StopReason::WorkspaceAccessRevoked>(open->second.engine)) {
      fleet.archive(id, layout::ArchiveReason::kRevoked);
    }
  }
}

bool share_folder_gone(const Fleet& fleet, const std::string& id) {
  const auto& layout = fleet.shares_layout;
  const auto entry = layout.folders.find(id);
  // Without a layout entry there is no path to check, so the share is not reported as gone.
  if (!layout.folder_name || entry == layout.folders.end()) return false;
  return !is_dir(platform::join_path(platform::join_path(fleet.root, *layout.folder_name),
                                     entry->second.folder));
}

void run_shares(Fleet& fleet, const std::set<std::string>& ids, RoundOutcome& outcome) {
  for (const std::string& id : ids) {
    auto open = fleet.shares.find(id);
    if (open == fleet.shares.end()) continue;
    // Checked before the engine runs, so a share whose folder is missing is never synchronised in
    // this state.
    if (share_folder_gone(fleet, id)) {
      // Only a disk that shows the deletion counts; an unmounted one waits.
      if (share_missing_by_user(fleet)) fleet.remove_share(id, ShareRemoval::kFolderRemoved);
      continue;
    }
    RoundOutcome next = engine_round(open->second.engine);
    if (!std::holds_alternative<RoundStopped>(next)) {
      outcome = merge_outcome(outcome, next);
    } else if (stopped_for<StopReason::ShareRevoked>(open->second.engine)) {
      fleet.remove_share(id, ShareRemoval::kRevoked);
    } else {
      warn(fmt::format("condivisione {} ferma: {}", id,
                       open->second.engine.state().to_compact_json()));
    }
  }
}

// Needs fleet.plesk to be set. The caller tests it again after the other engines have run, because
// the news was gathered before them.
void run_plesk(Fleet& fleet, RoundOutcome& outcome) {
  const auto& name = fleet.plesk_layout.folder_name;
  if (!name || !is_dir(platform::join_path(fleet.root, *name))) {
    // Only a disk that shows the deletion counts; an unmounted one waits.
    if (root_is_ours(fleet.root, fleet.marker)) {
      fleet.remove_plesk(PleskRemoval::kFolderRemoved);
      fleet.update_plesk_view();
    }
    return;
  }
  RoundOutcome next = engine_round(fleet.plesk->engine);
  if (!std::holds_alternative<RoundStopped>(next)) {
    outcome = merge_outcome(outcome, next);
  } else if (stopped_for<StopReason::PleskBackupDisabled>(fleet.plesk->engine)) {
    fleet.plesk_folder = std::optional<protocol::PleskBackupFolder>();
    fleet.remove_plesk(PleskRemoval::kUnavailable);
    fleet.update_plesk_view();
  } else {
    warn(fmt::format("cartella Backup Plesk ferma: {}",
                     fleet.plesk->engine.state().to_compact_json()));
  }
}

// The engine pass; none when the personal engine stopped the round.
RoundOutcome engine_pass(Fleet& fleet, const News& news) {
  refresh_local_scans(fleet);
  RoundOutcome outcome = RoundOk{};
  if (news.personal) {
    outcome = engine_round(fleet.main);
    // The spaces, shares and Plesk folder are not touched when the personal engine is stopped.
    if (std::holds_alternative<RoundStopped>(outcome)) return outcome;
  }
  // The outcome starts as RoundOk, so a pass in which the personal engine had no news also counts
  // as its first pass.
  if (std::holds_alternative<RoundOk>(outcome) && !fleet.personal_pass_done) {
    fleet.personal_pass_done = true;
    if (!fleet.layout.folder_name) (void)fleet.sync_workspaces();
  }
  evict_spaces(fleet);
  run_spaces(fleet, news.spaces, outcome);
  run_shares(fleet, news.shares, outcome);
  if (news.plesk && fleet.plesk) run_plesk(fleet, outcome);
  return outcome;
}

void end_round(Fleet& fleet, RoundState& state, const RoundContext& context, LoopNow now,
               bool full_due, const RoundOutcome& outcome) {
  fleet.update_selection_view();
  const bool failed = std::holds_alternative<RoundFailed>(outcome);
  // The full-scan deadline moves only if the round did not fail; after a failure it stays in the
  // past and the next round is full again.
  if (full_due && !failed) {
    state.next_full_scan_ms =
        now.monotonic_ms + (state.watch_limited ? context.timing.full_scan_watch_limited_ms
                                                : context.timing.full_scan_ms);
    state.loop.sweep = false;
  } else {
    // A requested sweep survives a failed round so that it is repeated, and is cleared by any
    // other outcome.
    state.loop.sweep = state.loop.sweep && failed;
  }
  fleet.refresh_shared(false);
  // The flag is never reset here, so the error is logged once and not in every round.
  if (context.client != nullptr && !state.keychain_failure_logged &&
      context.client->keychain_failed()) {
    state.keychain_failure_logged = true;
    logfile::write(logfile::kError,
                   "portachiavi: il token rinnovato non è stato salvato; al prossimo avvio servirà "
                   "un nuovo accesso");
  }
  // Any other outcome ends the maintenance, even a failed round.
  if (state.loop.in_maintenance && !std::holds_alternative<RoundMaintenance>(outcome)) {
    info("archivio di nuovo disponibile dopo la manutenzione");
    state.loop.in_maintenance = false;
  }
  if (state.loop.legal_pending && !stopped_for<StopReason::LegalAcceptanceRequired>(fleet.main)) {
    info("documenti legali accettati: sincronizzazione ripresa");
    state.loop.legal_window_until_ms.reset();
    state.loop.legal_pending = false;
  }
}

}  // namespace

RoundEnd run_round(Fleet& fleet, RoundState& state, const RoundContext& context, LoopNow now) {
  if (!state.loop.terminal_stop) {
    // Runs before the pause check, so a paused service still learns of account changes and of a
    // wipe order.
    refresh_account(fleet, state.account, context.timing, now.monotonic_ms, context.owner,
                    context.fetch);
  }
  // Comes after the refresh, which may have brought the order, and before the pause, which must
  // not hold it back.
  if (fleet.wipe_requested(context.client)) {
    start_wipe(fleet);
    return RoundWiped{};
  }
  if (state.paused || state.loop.terminal_stop) {
    fleet.refresh_shared(state.paused);
    return RoundHeld{};
  }
  if (now.monotonic_ms >= state.daily_deadline_ms) {
    // Counted from now and not from the old deadline: after three days in pause one snapshot is
    // taken, not three.
    state.daily_deadline_ms = now.monotonic_ms + kDayMs;
    daily_snapshot(fleet);
    state.loop.sweep = true;
  }
  if (!fleet.main.state().get_if<EngineState::Stopped>()) reconcile_perimeters(fleet);

  // Kept apart from `everything` because a sweep alone must not push back the full-scan deadline
  // in end_round.
  const bool full_due = now.monotonic_ms >= state.next_full_scan_ms;
  const bool everything = state.loop.sweep || full_due;
  apply_ransomware_list(fleet, state, now);

  News news;
  auto personal = personal_has_work(fleet, everything);
  if (const auto* early = std::get_if<RoundOutcome>(&personal)) {
    // An early end passes through end_round too, so the shared status and the maintenance and
    // legal flags stay current.
    end_round(fleet, state, context, now, full_due, *early);
    return *early;
  }
  news.personal = std::get<bool>(personal);
  find_news(fleet, everything, news);
  // Without news no engine runs, and the round still counts as a success.
  RoundOutcome outcome = news.any(fleet) ? engine_pass(fleet, news) : RoundOutcome(RoundOk{});
  end_round(fleet, state, context, now, full_due, outcome);
  return outcome;
}

}  // namespace corvessa::service::fleet
