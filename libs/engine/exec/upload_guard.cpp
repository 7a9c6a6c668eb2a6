// Pauses every change towards the server when the plan looks like
// ransomware at work.
#include <array>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/json/read.h"
#include "base/json/to_value.h"
#include "base/json/write.h"
#include "engine/content.h"
#include "engine/db/meta.h"
#include "engine/exec/engine.h"
#include "engine/exec/guard_memory.h"
#include "engine/exec/guard_seen.h"
#include "engine/model/content_entropy.h"
#include "engine/naming.h"
#include "engine/protection.h"

namespace corvessa::engine::exec {
namespace {

using plan::Action;

constexpr std::size_t kMaxSamples = 500;
constexpr std::size_t kSampleBytes = 32768;
// A file must be larger than this for a second sample. At 65537 bytes the middle starts at 32768,
// just past the 32768 bytes of the head, so the two samples do not overlap.
constexpr std::uint64_t kMiddleFrom = 65536;
constexpr std::size_t kMaxListed = 20;
constexpr std::uint64_t kWindowS = kGuardWindowMs / 1000;
// The three limits below are inclusive: 50 modified files pass and the 51st pauses.
constexpr std::uint64_t kMaxModified = 50;
constexpr std::uint64_t kMaxSuspicious = 10;
constexpr std::uint64_t kMaxEncrypted = 2;

bool changes_server(const Action& action) {
  return action.is<Action::RemoteMove>() || action.is<Action::RemoteMkdir>() ||
         action.is<Action::Upload>() || action.is<Action::RemoteTrash>();
}

// Takes the server changes out of the plan and counts them in `cycle.held`; the other actions keep
// their relative order, which the planner chose.
std::vector<Action> hold_server_changes(std::vector<Action> actions, Cycle& cycle) {
  std::vector<Action> kept;
  kept.reserve(actions.size());
  for (Action& action : actions) {
    if (changes_server(action)) {
      ++cycle.held;
    } else {
      kept.push_back(std::move(action));
    }
  }
  return kept;
}

}  // namespace

// An unreadable head gives no sample at all, while an unreadable middle only leaves the second
// part empty. For 100,000 bytes the reads start at 0 and at 50,000.
std::optional<std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>>>
Engine::content_sample(const platform::RelPath& path, std::uint64_t size) {
  auto head = fs_->read_at(path, 0, kSampleBytes);
  if (!head) return std::nullopt;
  std::vector<std::uint8_t> middle;
  if (size > kMiddleFrom) {
    if (auto read = fs_->read_at(path, size / 2, kSampleBytes)) middle = std::move(*read);
  }
  return std::pair{std::move(*head), std::move(middle)};
}

// Sends the report waiting in the meta table, if there is one. A network error leaves the row in
// place and still counts as success, so the cycle goes on and a later one tries again; an answer
// or any other error removes the row.
EngineResult<void> Engine::flush_security_report() {
  if (!config_.report_security_pause) return {};
  auto stored = db_.meta_get(db::kMetaGuardReport);
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (!*stored) return {};
  // Text that cannot be read back becomes a default report, so a damaged row is still sent and
  // cleared rather than failing every cycle.
  const protocol::SecurityPauseReport report =
      base::json::read_text<protocol::SecurityPauseReport>(**stored).value_or(
          protocol::SecurityPauseReport{});
  auto answer = api_->report_security_pause(report);
  if (!answer && answer.error().kind() == protocol::ClientError::Kind::kNetwork) return {};
  if (auto deleted = db_.execute(db::kMetaDelSql, db::kMetaGuardReport); !deleted) {
    return std::unexpected(std::move(deleted.error()));
  }
  // After a refusal there is no outcome to record, so the reported and restore keys stay as they
  // are.
  if (!answer) return {};
  if (auto set = db_.meta_set(db::kMetaGuardReported, answer->notified ? "1" : "0"); !set) {
    return std::unexpected(std::move(set.error()));
  }
  // An answer without a restore point also deletes the stored one, so that the key matches the
  // latest answer.
  if (!answer->restore_point) return db_.meta_del(db::kMetaGuardRestore);
  return db_.execute(db::kMetaSetSql, db::kMetaGuardRestore,
                     base::json::write_compact(base::json::to_value(answer->restore_point->url)));
}

// Adds the plan's signs to those remembered from earlier cycles, then either returns the plan
// whole or strips its server changes. Signs are stored before the pause is checked, so they also
// build up while paused.
EngineResult<std::vector<Action>> Engine::upload_guard(std::vector<Action> actions, Cycle& cycle) {
  if (auto flushed = flush_security_report(); !flushed) {
    return std::unexpected(std::move(flushed.error()));
  }
  const std::uint64_t now = clock_->monotonic_ms();
  auto loaded = load_guard_seen(db_, now);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  SeenMap seen = std::move(loaded->seen);
  // Entries dropped on loading must be written back too, even when this plan adds none.
  bool changed = loaded->dropped;

  const auto* list = std::get_if<protocol::RansomwareList>(&ransomware_);
  const bool name_matching = list && (!list->extensions.empty() || !list->ransom_notes.empty());
  const auto sign = [&](char kind, const platform::RelPath& path) {
    // The kind is part of the key, so "M:f0.txt" and "C:f0.txt" are two signs of one file.
    // `try_emplace` keeps the first time seen: a change planned again in the next cycle neither
    // counts twice nor extends its stay in the window.
    std::string key{kind, ':'};
    key += path.as_string();
    if (seen.try_emplace(std::move(key), SeenSign{.kind = kind, .at_ms = now}).second) {
      changed = true;
    }
  };

  std::size_t samples = 0;
  for (const Action& action : actions) {
    if (const auto* move = action.get_if<Action::RemoteMove>()) {
      // Without a base row the old name stays unset and the new name is judged alone.
      std::optional<std::string_view> old_name;
      if (const auto base = cycle.base.find(move->node); base != cycle.base.end()) {
        old_name = base->second.name;
      }
      if (protection::suspicious_change(old_name, move->new_name)) sign('S', move->from);
      if (name_matching && list->matches(move->new_name)) sign('R', move->from);
      continue;
    }
    const auto* upload = action.get_if<Action::Upload>();
    if (!upload) continue;
    const auto& names = upload->path.components();
    const std::string name = names.empty() ? std::string() : names.back();
    // Only overwrites count as modified; a first upload can still earn a sign through its name.
    if (upload->overwrite) sign('M', upload->path);
    const std::optional<std::string_view> old_name =
        upload->overwrite ? std::optional<std::string_view>(name) : std::nullopt;
    if (protection::suspicious_change(old_name, name)) sign('S', upload->path);
    if (name_matching && list->matches(name)) sign('R', upload->path);
    if (!upload->overwrite || samples >= kMaxSamples) continue;
    // Counted before the read, so files that cannot be sampled also use up the limit of 500.
    ++samples;
    const auto sample = content_sample(upload->path, upload->meta.size);
    if (!sample) continue;
    const protocol::NodeId& node = upload->overwrite->node;
    auto previous = model::content_entropy(db_, node);
    if (!previous) return std::unexpected(std::move(previous.error()));
    const auto verdict = content::check(name, sample->first, sample->second, *previous);
    if (!verdict) continue;
    if (verdict->suspicious) {
      sign('C', upload->path);
    } else if (content::entropy_tracked(name)) {
      // The entropy is saved only for content that passed, so suspicious content does not become
      // the baseline for the next comparison.
      if (auto set = model::content_entropy_set(db_, node, verdict->entropy); !set) {
        return std::unexpected(std::move(set.error()));
      }
    }
  }

  if (changed) {
    if (auto stored = db_.execute(db::kMetaSetSql, db::kMetaGuardSeen, guard_seen_text(seen));
        !stored) {
      return std::unexpected(std::move(stored.error()));
    }
  }
  auto paused = db_.meta_get(db::kMetaGuardPaused);
  if (!paused) return std::unexpected(std::move(paused.error()));
  // A pause already in force holds this plan too, without a second event or report.
  if (*paused) return hold_server_changes(std::move(actions), cycle);

  const GuardCounts counts = count_signs(seen);
  // One known ransomware name is enough to pause; the other kinds must exceed their limits.
  if (counts.ransomware < 1 && counts.modified <= kMaxModified &&
      counts.suspicious <= kMaxSuspicious && counts.encrypted <= kMaxEncrypted) {
    return actions;
  }

  std::vector<std::string> listed;
  std::set<std::string> taken;
  // Walks the kinds from the strongest sign to the weakest, so the 20 places go first to
  // ransomware names. `substr(2)` cuts the "R:" prefix, and `taken` lists a file once even if it
  // has several signs.
  for (const char kind : {'R', 'C', 'S', 'M'}) {
    for (const auto& [key, entry] : seen) {
      if (listed.size() == kMaxListed) break;
      if (entry.kind != kind || key.size() < 2) continue;
      std::string path = key.substr(2);
      if (taken.insert(path).second) listed.push_back(std::move(path));
    }
  }
  if (auto stored =
          db_.execute(db::kMetaSetSql, db::kMetaGuardPaused, guard_paused_text(counts, listed));
      !stored) {
    return std::unexpected(std::move(stored.error()));
  }
  // Clears the outcome of an earlier pause, which would otherwise pass for the answer to this one.
  for (const std::string_view key : {db::kMetaGuardReported, db::kMetaGuardRestore}) {
    if (auto deleted = db_.meta_del(key); !deleted) {
      return std::unexpected(std::move(deleted.error()));
    }
  }
  // The first non-zero kind in this order names the reason, even below its own limit: 51 modified
  // files with 1 encrypted give "encrypted_content".
  const char* reason = counts.ransomware != 0  ? "ransomware_name"
                       : counts.encrypted != 0 ? "encrypted_content"
                                               : "mass_changes";
  // `changes` adds up signs, not files, so a file that is both modified and encrypted counts
  // twice.
  const protocol::SecurityPauseReport report{
      .reason = reason,
      .changes = counts.modified + counts.suspicious + counts.ransomware + counts.encrypted,
      .window_seconds = kWindowS,
      .paused_at = naming::rfc3339_utc(static_cast<std::int64_t>(clock_->wall_unix_s())),
  };
  if (auto stored = db_.execute(db::kMetaSetSql, db::kMetaGuardReport,
                                base::json::write_compact(base::json::to_value(report)));
      !stored) {
    return std::unexpected(std::move(stored.error()));
  }
  emit(events::EngineEvent::UploadGuardTriggered{.modified = counts.modified,
                                                 .suspicious = counts.suspicious,
                                                 .ransomware = counts.ransomware,
                                                 .encrypted = counts.encrypted,
                                                 .sample_paths = listed});
  // The report is stored first and then sent from the table, so a network failure here leaves it
  // for the flush at the start of the next cycle.
  if (auto flushed = flush_security_report(); !flushed) {
    return std::unexpected(std::move(flushed.error()));
  }
  return hold_server_changes(std::move(actions), cycle);
}

}  // namespace corvessa::engine::exec
