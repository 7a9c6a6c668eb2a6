/*
 * Turns what one sync engine reports into the account-wide picture and into events for the desktop
 * callback. Each emit() adjusts the event's paths, writes progress, quota and held mass changes
 * into the shared Snapshot, then logs the event and hands it on. State changes end earlier: they
 * are stored per perimeter, and publish_aggregate() folds them by severity() into one state,
 * calling back only when that differs from the last. Sinks built over one Snapshot share its
 * figures, and callbacks run after update() has returned, so a callback may take the snapshot's
 * lock itself.
 */
#include "service/fleet/sink.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <utility>
#include <variant>

#include "platform/relpath.h"
#include "service/fleet/event_paths.h"
#include "service/fleet/mass_changes.h"
#include "service/layout/naming.h"
#include "service/log/logfile.h"

namespace corvessa::service::fleet {
namespace {

using engine::events::EngineEvent;
using engine::events::EngineState;
using engine::events::PauseReason;
using engine::events::StopReason;

// By pause reason: quota full, storage full, maintenance, mass change
// pending, user, space not configured, disk full.
constexpr std::array<std::uint8_t, 7> kPausedSeverity = {5, 5, 4, 6, 2, 5, 5};

// Sums every perimeter's figures into the status; one with nothing left
// to transfer drops out.
void set_progress(Shared& shared, const std::string& key, const ProgressView& progress) {
  // Only the pending counts decide; byte figures alone do not keep a perimeter in the sum.
  if (progress.pending_uploads == 0 && progress.pending_downloads == 0) {
    shared.progress.erase(key);
  } else {
    shared.progress.insert_or_assign(key, progress);
  }
  // With no perimeter transferring, the status holds no progress at all instead of a row of zeros.
  if (shared.progress.empty()) {
    shared.status.progress.reset();
    return;
  }
  // Summed afresh from each perimeter's latest figures, so a repeated or smaller report cannot
  // skew the total. Two uploads of 200 bytes in one perimeter and three downloads of 50 bytes in
  // another give 2, 3 and 250.
  ProgressView total;
  for (const auto& [perimeter, each] : shared.progress) {
    total.pending_uploads += each.pending_uploads;
    total.pending_downloads += each.pending_downloads;
    total.bytes_done += each.bytes_done;
    total.bytes_total += each.bytes_total;
  }
  shared.status.progress = total;
}

std::string event_text(const EngineEvent& event) {
  return ServiceEvent{.body = event}.to_compact_json();
}

// `aside` relative to `root` when it lies strictly below it.
std::optional<std::string> below_root(const std::string& root, const std::string& aside) {
  // The comparison goes by path components, not by text: a folder "Corvessa2" does not lie below
  // "Corvessa".
  const auto root_path = platform::RelPath::parse(root);
  const auto aside_path = platform::RelPath::parse(aside);
  if (!root_path.is_ancestor_of(aside_path)) return std::nullopt;
  const auto& parts = aside_path.components();
  // Skips as many components as the root has: root "a/b" and aside "a/b/x/f.txt" give "x/f.txt".
  return platform::RelPath({parts.begin() + root_path.components().size(), parts.end()})
      .as_string();
}

// The sink of one perimeter. It keeps no running state of its own: what must be remembered between
// events lives in the Snapshot, so a new sink for the same key carries on where the old one
// stopped.
class PerimeterSink final : public engine::events::EventSink {
 public:
  PerimeterSink(SinkPlace place, std::shared_ptr<Snapshot> shared, DesktopCallback callback)
      : place_(std::move(place)), shared_(std::move(shared)), callback_(std::move(callback)) {}

  void emit(EngineEvent event) override;
  // An engine's free-text lines go to the log alone, marked with the perimeter's key; the callback
  // does not hear them.
  void log(std::string_view line) override {
    logfile::write(logfile::kWarn, fmt::format("{}: {}", place_.key, line));
  }

 private:
  bool personal() const { return place_.key == kPersonalKey; }
  EngineEvent shorten_aside(EngineEvent event) const;
  void record_mass_change(EngineEvent& event);

  SinkPlace place_;
  std::shared_ptr<Snapshot> shared_;
  DesktopCallback callback_;
};

EngineEvent PerimeterSink::shorten_aside(EngineEvent event) const {
  if (!place_.local_root) return event;
  auto shorten = [&](auto e) -> EngineEvent {
    if (auto rel = below_root(*place_.local_root, e.aside)) e.aside = std::move(*rel);
    return e;
  };
  // `e` points into `event`; shorten() takes a copy, so the original is untouched while the new
  // event is built.
  if (const auto* e = event.get_if<EngineEvent::LocalCopySetAside>()) return shorten(*e);
  if (const auto* e = event.get_if<EngineEvent::SelectiveSetAside>()) return shorten(*e);
  return event;
}

void PerimeterSink::record_mass_change(EngineEvent& event) {
  const auto* pending = event.get_if<EngineEvent::MassChangePending>();
  if (pending == nullptr) return;
  // A copy, because `pending` points into `event`, which is replaced below.
  EngineEvent::MassChangePending stripped = *pending;
  // The full path list moves into the view, and the event passed on keeps its count and samples
  // but an empty list. The id is qualified by the perimeter because two engines may use the same
  // one.
  MassChangeView view{
      .id = mass_change_view_id(place_.key, stripped.id),
      .kind = stripped.kind,
      .direction = stripped.direction,
      .paths = std::exchange(stripped.paths, {}),
      .perimeter = place_.key,
      .space = place_.display_name,
      .shared_folders = stripped.shared_folders,
      .whole_folder = false,
  };
  event = std::move(stripped);
  shared_->update([&](Shared& s) {
    // A change reported again under the same id replaces its view, which then moves to the end of
    // the list.
    std::erase_if(s.mass_changes, [&](const MassChangeView& v) { return v.id == view.id; });
    s.mass_changes.push_back(std::move(view));
    // Has to run before publish_aggregate(), which reads the number of held changes and not the
    // list.
    recount_mass_changes(s);
  });
  publish_aggregate(*shared_, callback_);
}

void PerimeterSink::emit(EngineEvent event) {
  // Comes before the prefix is added, so a set-aside path is cut against the local root while it
  // is still as the engine gave it.
  event = shorten_aside(std::move(event));
  if (const auto* changed = event.get_if<EngineEvent::StateChanged>()) {
    logfile::write(logfile::kInfo,
                   fmt::format("stato di {}: {}", place_.key, changed->state.to_compact_json()));
    shared_->update([&](Shared& s) {
      s.states.insert_or_assign(place_.key, changed->state);
      // A perimeter that is no longer syncing transfers nothing, so its figures leave the total
      // even if its last Progress still had some pending.
      if (changed->state.get_if<EngineState::Syncing>() == nullptr) {
        set_progress(s, place_.key, ProgressView{});
      }
    });
    publish_aggregate(*shared_, callback_);
    return;
  }
  if (const auto* progress = event.get_if<EngineEvent::Progress>()) {
    // The pages show one figure for the whole account.
    event = shared_->update([&](Shared& s) {
      set_progress(s, place_.key,
                   ProgressView{.pending_uploads = progress->pending_uploads,
                                .pending_downloads = progress->pending_downloads,
                                .bytes_done = progress->bytes_done,
                                .bytes_total = progress->bytes_total});
      // Once the last perimeter has finished there is no total, and zeros are sent so that
      // listeners learn of the end.
      const ProgressView total = s.status.progress.value_or(ProgressView{});
      return EngineEvent::Progress{.pending_uploads = total.pending_uploads,
                                   .pending_downloads = total.pending_downloads,
                                   .bytes_done = total.bytes_done,
                                   .bytes_total = total.bytes_total};
    });
  }
  if (const auto* quota = event.get_if<EngineEvent::QuotaUpdated>()) {
    // Another perimeter's quota is dropped whole: not stored, not logged, not passed on.
    if (!personal()) return;
    shared_->update([&](Shared& s) {
      s.status.quota_used = quota->used;
      s.status.quota_total = quota->total;
    });
  }
  if (event.get_if<EngineEvent::RoleRestricted>() != nullptr) {
    // insert() reports true only while the key is not yet in the set, so the first restriction of
    // a perimeter goes on and later ones end in the log.
    const bool first =
        shared_->update([&](Shared& s) { return s.restricted_logged.insert(place_.key).second; });
    if (!first) {
      logfile::write(logfile::kInfo,
                     fmt::format("evento {} (avviso del ruolo già dato)", event_text(event)));
      return;
    }
  }
  // Has to come before record_mass_change(), so that the stored views also hold paths from the top
  // of the synchronised folder: "b.txt" becomes "Condivisi/Progetti/b.txt".
  if (place_.prefix) {
    event = map_event_paths(std::move(event), [&](const std::string& path) {
      return layout::join_rel(*place_.prefix, path);
    });
  }
  // May call the callback with a new aggregate state, which is then heard before the change
  // itself.
  record_mass_change(event);
  if (event.get_if<EngineEvent::Progress>() == nullptr) {
    logfile::write(logfile::kInfo, fmt::format("evento {} {}", place_.key, event_text(event)));
  }
  callback_(ServiceEvent{.perimeter = place_.key, .space = place_.display_name, .body = event});
}

}  // namespace

std::unique_ptr<engine::events::EventSink> make_sink(SinkPlace place,
                                                     std::shared_ptr<Snapshot> shared,
                                                     DesktopCallback callback) {
  return std::make_unique<PerimeterSink>(std::move(place), std::move(shared), std::move(callback));
}

// Ranks run from 0 for idle to 9 for a stop, with pauses between 2 and 6. A pause by the user, 2,
// thus gives way to an offline perimeter, 3.
int severity(const EngineState& state) {
  return std::visit(
      [](const auto& s) -> int {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, EngineState::Idle>) {
          return 0;
        } else if constexpr (std::is_same_v<S, EngineState::Syncing>) {
          return 1;
        } else if constexpr (std::is_same_v<S, EngineState::Offline>) {
          return 3;
        } else if constexpr (std::is_same_v<S, EngineState::KeychainUnavailable>) {
          return 4;
        } else if constexpr (std::is_same_v<S, EngineState::Paused>) {
          // The reason's numeric value is the index, so the table must keep the enum's order. at()
          // throws for a reason that has no entry.
          return kPausedSeverity.at(static_cast<std::size_t>(s.reason));
        } else {
          // A perimeter closed from outside leaves the others in charge.
          const auto& reason = s.reason.variant();
          const bool closed = std::holds_alternative<StopReason::WorkspaceAccessRevoked>(reason) ||
                              std::holds_alternative<StopReason::ShareRevoked>(reason) ||
                              std::holds_alternative<StopReason::PleskBackupDisabled>(reason);
          return closed ? 0 : 9;
        }
      },
      state.variant());
}

void publish_aggregate(Snapshot& shared, const DesktopCallback& callback) {
  auto changed = shared.update([](Shared& s) -> std::optional<EngineState> {
    std::optional<EngineState> chosen;
    // The personal state is the starting point and only a strictly higher severity replaces it, so
    // personal wins a tie; among the others the first key in map order does.
    if (auto it = s.states.find(std::string(kPersonalKey)); it != s.states.end())
      chosen = it->second;
    for (const auto& [key, state] : s.states) {
      if (key == kPersonalKey) continue;
      if (!chosen || severity(state) > severity(*chosen)) chosen = state;
    }
    // Before any engine has reported, the account counts as syncing.
    EngineState aggregate = chosen.value_or(EngineState::Syncing{});
    // Changes held for the user's decision wait for nothing else, and so do
    // the uploads the guard stopped.
    const EngineState deciding = EngineState::Paused{PauseReason::kMassChangePending};
    const bool held = s.status.pending_mass_changes > 0 || s.status.upload_guard.has_value();
    if (held && severity(deciding) > severity(aggregate)) {
      aggregate = deciding;
    }
    // Compares the whole state and not its rank, so a stop with a new error message counts as a
    // change too. An empty result keeps the callback quiet.
    if (aggregate == s.status.state) return std::nullopt;
    s.status.state = aggregate;
    return aggregate;
  });
  // The lock is released by now. The event names no perimeter, since it speaks for the whole
  // account.
  if (changed) {
    callback(ServiceEvent{.body = EngineEvent::StateChanged{.state = std::move(*changed)}});
  }
}

}  // namespace corvessa::service::fleet
