/*
 * Turns a command of the desktop layer into changes to the fleet's engines and the loop's state,
 * then tells the loop what to do next. apply_command picks the branch by the command's type and
 * hands the longer jobs to the helpers above it. Where new work is expected, a branch sets
 * loop.sweep in the flags the caller keeps. The answer is a round by default, a plain receive for
 * a sync request during a wipe, or shutdown.
 */
#include "service/fleet/loop_commands.h"

#include <fmt/format.h>

#include <filesystem>
#include <set>
#include <system_error>
#include <type_traits>

#include "service/fleet/sink.h"
#include "service/log/logfile.h"

namespace corvessa::service::fleet {
namespace {

using Next = AfterMessage::Next;

// One hour (3,600 s) for the receive that follows a sync request during a wipe.
constexpr std::uint64_t kWipeWaitMs = 3'600'000;

using logfile::info;

std::string_view to_sync(bool selected) {
  return selected ? "da sincronizzare" : "da non sincronizzare più";
}

// The user's first choice of folders lets the personal engine download.
void release_first_choice(Fleet& fleet) {
  // Later selections find the flag cleared and stop here, so the hold is lifted and announced
  // once.
  if (!fleet.first_choice) return;
  fleet.first_choice = false;
  fleet.main.set_first_choice_hold(false);
  if (!fleet.first_choice_file.empty()) {
    std::error_code ignored;
    // A failed removal is tolerated: at the next open, first_choice_pending looks at the file
    // again and deletes it unless the engine is still fresh.
    std::filesystem::remove(fleet.first_choice_file, ignored);
  }
  fleet.shared->update([](Shared& s) { s.status.first_choice = false; });
  info("prima scelta delle cartelle fatta: la sincronizzazione parte");
  publish_aggregate(*fleet.shared, fleet.callback);
}

void set_selection(Fleet& fleet, const Command::SetSelection& selection) {
  std::set<protocol::NodeId> nodes;
  // Repeated ids collapse in the set, so the logged count is of distinct folders.
  for (const std::string& id : selection.online_only) nodes.emplace(id);
  info(fmt::format("sincronizzazione selettiva: {} cartelle solo online", nodes.size()));
  // A failed save is only logged; the workspace choices below are still applied and the
  // first-choice hold is still released.
  if (auto saved = fleet.main.set_selective_exclusions(std::move(nodes)); !saved) {
    logfile::write(logfile::kError,
                   fmt::format("scelta delle cartelle non salvata: {}", saved.error().message()));
  }
  for (const auto& [id, selected] : selection.workspaces) {
    // An undecided space is passed on even when the answer is no. With selected false and the id
    // not in the set, the comparison alone would see no change and the refusal would go
    // unrecorded.
    if (fleet.layout.is_undecided(id) || fleet.layout.selected.contains(id) != selected) {
      fleet.set_selected(id, selected);
    }
  }
  release_first_choice(fleet);
  fleet.update_selection_view();
}

void retry_uploads(Fleet& fleet) {
  info("«Riprova ora» dei caricamenti in pausa");
  fleet.main.retry_uploads_now();
  for (auto& [id, space] : fleet.spaces) space.engine.retry_uploads_now();
}

void retry_failed_items(Fleet& fleet) {
  info("«Riprova» dei file con errori dell'archivio");
  fleet.main.retry_failed_items();
  for (auto& [id, space] : fleet.spaces) space.engine.retry_failed_items();
  for (auto& [id, share] : fleet.shares) share.engine.retry_failed_items();
  if (fleet.plesk) fleet.plesk->engine.retry_failed_items();
}

void plesk_choice(Fleet& fleet, bool keep) {
  info(fmt::format("cartella Backup Plesk: scelta dell'utente «{}»", keep ? "continua" : "smetti"));
  // Worked out before the answer is applied, so it tells whether an engine was there beforehand.
  const bool drops_engine = !keep && fleet.plesk.has_value();
  fleet.answer_plesk_choice(keep);
  if (drops_engine) publish_aggregate(*fleet.shared, fleet.callback);
}

void legal_page_opened(LoopState& loop, const LoopTiming& timing, std::uint64_t now_ms) {
  loop.legal_window_until_ms = now_ms + timing.legal_window_ms;
  const std::uint64_t sooner = now_ms + timing.legal_window_recheck_ms;
  // A planned recheck is only brought forward. With now_ms 1000 and a recheck step of 5000, one
  // planned for 20000 moves to 6000, one at 3000 stays, and with none planned none is created.
  if (loop.legal_recheck_at_ms && sooner < *loop.legal_recheck_at_ms) {
    loop.legal_recheck_at_ms = sooner;
  }
  if (loop.legal_pending) {
    info(fmt::format("pagina di accettazione aperta: ricontrollo ogni {} s per {} min",
                     timing.legal_window_recheck_ms / 1000, timing.legal_window_ms / 60'000));
  }
}

void set_protection(Fleet& fleet, const ProtectionSettings& protection) {
  info(fmt::format("protezioni: conferma oltre {} file ({}), {} regole di esclusione",
                   protection.delete_threshold,
                   protection.confirm_deletes ? "attiva" : "non chiesta",
                   protection.exclusions.size()));
  // Stored first: apply_protection is given no settings and has to find them in the fleet.
  fleet.protection = protection;
  fleet.apply_protection();
}

void resolve_upload_guard(Fleet& fleet, bool resume) {
  info(fmt::format("pausa dei caricamenti per modifiche di massa: {}",
                   resume ? "l'utente continua" : "resta"));
  (void)fleet.main.resolve_upload_guard(resume);
  for (auto& [id, space] : fleet.spaces) (void)space.engine.resolve_upload_guard(resume);
}

}  // namespace

AfterMessage apply_command(Fleet& fleet, LoopFlags& flags, const LoopTiming& timing,
                           std::uint64_t now_ms, const Command& command) {
  LoopState& loop = flags.round.loop;
  return std::visit(
      [&]<class C>(const C& c) -> AfterMessage {
        // Branches for other types are discarded at compile time, so each may use fields that only
        // its own command has.
        if constexpr (std::is_same_v<C, Command::SyncNow>) {
          loop.failure_streak = 0;
          loop.ip_block.reset();
          loop.terminal_stop = false;
          // During a wipe the three resets above still take effect, but no sweep is asked for and
          // the caller goes straight back to receiving.
          if (flags.stopped_for_wipe) return {.next = Next::kReceive, .wait_ms = kWipeWaitMs};
          loop.sweep = true;
          flags.skip_legal_recheck = true;
        } else if constexpr (std::is_same_v<C, Command::Pause>) {
          if (!flags.round.paused) info("sincronizzazione messa in pausa dall'utente");
          fleet.set_user_paused(true);
          flags.round.paused = true;
        } else if constexpr (std::is_same_v<C, Command::Resume>) {
          if (flags.round.paused) info("sincronizzazione ripresa dall'utente");
          flags.round.paused = false;
          fleet.set_user_paused(false);
          loop.sweep = true;
        } else if constexpr (std::is_same_v<C, Command::ResolveMassChange>) {
          fleet.resolve_mass_change(c.id, c.accept);
          loop.sweep = true;
        } else if constexpr (std::is_same_v<C, Command::RetryUploads>) {
          retry_uploads(fleet);
          loop.failure_streak = 0;
          loop.sweep = true;
        } else if constexpr (std::is_same_v<C, Command::RetryFailedItems>) {
          retry_failed_items(fleet);
          loop.failure_streak = 0;
          loop.sweep = true;
        } else if constexpr (std::is_same_v<C, Command::SetSelection>) {
          set_selection(fleet, c);
          loop.sweep = true;
        } else if constexpr (std::is_same_v<C, Command::SetWorkspaceSelected>) {
          fleet.set_selected(c.id, c.selected);
          loop.sweep = true;
        } else if constexpr (std::is_same_v<C, Command::SetShareSelected>) {
          fleet.set_share_selected(c.id, c.selected);
          loop.sweep = true;
        } else if constexpr (std::is_same_v<C, Command::SetPleskBackupSelected>) {
          info(fmt::format("cartella Backup Plesk: {}", to_sync(c.selected)));
          fleet.set_plesk_selected(c.selected);
          loop.sweep = true;
        } else if constexpr (std::is_same_v<C, Command::PleskBackupChoice>) {
          plesk_choice(fleet, c.keep);
          loop.sweep = true;
        } else if constexpr (std::is_same_v<C, Command::LegalPageOpened>) {
          legal_page_opened(loop, timing, now_ms);
        } else if constexpr (std::is_same_v<C, Command::SetProtection>) {
          set_protection(fleet, c.protection);
          loop.sweep = true;
        } else if constexpr (std::is_same_v<C, Command::ResolveUploadGuard>) {
          resolve_upload_guard(fleet, c.resume);
          loop.sweep = true;
        } else {
          // A command type added without a branch of its own fails to compile here instead of
          // shutting the service down.
          static_assert(std::is_same_v<C, Command::Shutdown>);
          return {.next = Next::kShutdown};
        }
        return {};
      },
      command.variant());
}

}  // namespace corvessa::service::fleet
