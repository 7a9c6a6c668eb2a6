#include <filesystem>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "engine/db/meta.h"
#include "engine/exec/cycle_rules.h"
#include "engine/exec/engine.h"
#include "engine/exec/row_batch.h"
#include "engine/exec/run_rule.h"
#include "engine/model/held.h"
#include "engine/plan/hash_ahead.h"
#include "engine/plan/nodes.h"
#include "engine/plan/plan.h"
#include "engine/remote.h"
#include "engine/work_names.h"

namespace corvessa::engine::exec {
namespace {

using events::EngineEvent;
using events::EngineState;
using events::StopReason;
using plan::Action;
using platform::FsKind;
using platform::RelPath;
using protocol::ErrorCode;

// Server codes of the account check that leave the state alone: the next
// cycle asks again.
bool passing_account_error(ErrorCode code) {
  return code == ErrorCode::kFileNotAvailable || code == ErrorCode::kFileTemporarilyUnavailable ||
         code == ErrorCode::kRateLimited || code == ErrorCode::kMaintenance ||
         code == ErrorCode::kInternal;
}

StopReason::ServerError server_error_details(const protocol::ApiError& error) {
  StopReason::ServerError details{.code = error.code};
  if (error.origin) {
    details.raw_code = error.origin->raw_code;
    details.http_status = error.origin->http_status;
  }
  if (error.code == ErrorCode::kUnknown) details.message = error.server_message();
  return details;
}

// What was synchronised under another root folder says nothing about this
// one: both sides are matched again as on first contact, so that nothing is
// deleted on either side because of the change.
std::expected<void, db::DbError> start_over(db::Db& db, const std::string& root) {
  return db.tx([&](db::Db& tx) -> std::expected<void, db::DbError> {
    for (const std::string_view sql :
         {"DELETE FROM base", "DELETE FROM content", "DELETE FROM placements", "DELETE FROM ops",
          "DELETE FROM remote"}) {
      if (auto done = tx.execute(sql); !done) return done;
    }
    if (auto done = tx.execute(db::kMetaDeleteSql, db::kMetaCursor); !done) return done;
    return tx.execute(db::kMetaSetSql, db::kMetaRootId, root);
  });
}

using ScanResult = std::expected<scan::LocalScan, platform::FsError>;

// The walk of the folder, and, when nothing was ever synchronised, the hashes
// of its files: then the planner reads every file it looks at, and these
// reads overlap the listing of the server's tree.
struct EarlyScan {
  ScanResult scan;
  plan::HashAhead hashed;
};

// What the journal holds for the early hashes, copied for their thread.
struct Journalled {
  std::set<std::string> paths;
  std::set<std::uint64_t> file_ids;
};

// Files whose journalled creation or upload is pending wait without a read.
std::vector<std::size_t> files_to_hash(const scan::LocalScan& scan, const Journalled& journal) {
  std::vector<std::size_t> files;
  for (std::size_t i = 0; i < scan.items.size(); ++i) {
    const scan::LocalItem& item = scan.items[i];
    if (item.meta.kind != FsKind::kFile || journal.file_ids.contains(item.meta.file_id) ||
        journal.paths.contains(item.path.as_string())) {
      continue;
    }
    files.push_back(i);
  }
  return files;
}

std::expected<bool, db::DbError> nothing_synchronised(db::Db& db) {
  auto statement = db.prepare_cached("SELECT NOT EXISTS (SELECT 1 FROM base)");
  if (!statement) return std::unexpected(std::move(statement.error()));
  auto row = statement->step();
  if (!row) return std::unexpected(std::move(row.error()));
  auto empty = statement->column_int64(0);
  if (!empty) return std::unexpected(std::move(empty.error()));
  return *empty != 0;
}

// The mirror read on a connection of its own; none when that fails, and the
// engine's own connection reads it instead (and tells its own failure).
std::optional<model::RemoteMap> remote_apart(const std::filesystem::path& db_path) {
  auto reader = db::Db::open_reader(db_path);
  if (!reader) return std::nullopt;
  auto remote = model::remote_load(*reader);
  if (!remote) return std::nullopt;
  return std::move(*remote);
}

Outcome abort_cycle() { return std::unexpected(Fail::Abort{}); }

Outcome db_failure(EngineError error) { return std::unexpected(Fail::Db{std::move(error)}); }

bool is_transfer(const Action& action) {
  return action.is<Action::Upload>() || action.is<Action::Download>();
}

// Actions whose whole effect is rows of the state database: nothing is sent
// or changed on disk on the strength of them, so their commits can wait for
// the batch.
bool writes_rows_only(const Action& action) {
  return action.is<Action::UpdateBase>() || action.is<Action::RebasePosition>() ||
         action.is<Action::ForgetBase>();
}

}  // namespace

EngineResult<Cycle> Engine::sync_once() {
  Cycle record;
  const Outcome outcome = cycle(record);
  if (!outcome) {
    if (const auto* failed = outcome.error().get_if<Fail::Db>()) {
      return std::unexpected(failed->error);
    }
    if (outcome.error().is<Fail::Abort>()) record.aborted = true;
  }
  end_of_cycle(record);
  return record;
}

Outcome Engine::stop_root_unavailable() {
  set_state(EngineState::Stopped{StopReason::LocalRootUnavailable{}});
  return abort_cycle();
}

RootStatus Engine::root_status() const {
  // First: the check may move the engine's view to the folder the root's
  // path now leads to.
  if (const RootStatus status = root_check_(*fs_); status != RootStatus::kOurs) return status;
  const auto root = fs_->metadata(RelPath());
  return root && *root && (*root)->kind == FsKind::kDir ? RootStatus::kOurs : RootStatus::kAway;
}

bool Engine::root_present() const { return root_status() == RootStatus::kOurs; }

Outcome Engine::pause_disk_full() {
  set_state(EngineState::Paused{events::PauseReason::kDiskFull});
  return abort_cycle();
}

// A file where the staging folder belongs would make every download fail,
// so anything but a folder there is a root problem.
Outcome Engine::check_staging() {
  const RelPath staging({std::string(kStagingName)});
  auto meta = fs_->metadata(staging);
  if (meta && !*meta) {
    // One made meanwhile by someone else is checked like any other.
    const auto created = fs_->create_dir(staging);
    // A full disk is no missing folder: the next cycle looks again.
    if (!created && created.error().kind == platform::FsErrorKind::kNoSpace) {
      return pause_disk_full();
    }
    if (!created && created.error().kind != platform::FsErrorKind::kAlreadyExists) {
      return stop_root_unavailable();
    }
    meta = fs_->metadata(staging);
  }
  if (!meta || !*meta || (*meta)->kind != FsKind::kDir) return stop_root_unavailable();
  return {};
}

std::expected<protocol::NodeId, Fail> Engine::check_account(Cycle& cycle) {
  auto account = api_->account();
  if (!account) {
    const Fail fail = on_api_error(account.error(), cycle);
    const auto* api = account.error().api_error();
    if (fail.is<Fail::Item>() && api && !passing_account_error(api->code)) {
      set_state(EngineState::Stopped{server_error_details(*api)});
      return std::unexpected(Fail::Abort{});
    }
    return std::unexpected(fail);
  }
  if (!account->sync_enabled) {
    set_state(EngineState::Stopped{StopReason::NotEnabled{}});
    return std::unexpected(Fail::Abort{});
  }
  // Only transient stops get this far.
  if (state_.get_if<EngineState::Stopped>()) set_state(EngineState::Syncing{});
  auto known = db_.meta_get(db::kMetaRootId);
  if (!known) return std::unexpected(Fail::Db{std::move(known.error())});
  if (*known && **known != account->root_id) {
    if (auto done = start_over(db_, account->root_id); !done) {
      return std::unexpected(Fail::Db{std::move(done.error())});
    }
    move_denied_.clear();
    evict_skip_.clear();
    cross_waiting_.clear();
  } else if (auto stored = db_.meta_set(db::kMetaRootId, account->root_id); !stored) {
    return std::unexpected(Fail::Db{std::move(stored.error())});
  }
  update_quota(*account);
  return protocol::NodeId(std::move(account->root_id));
}

Outcome Engine::refresh_remote(Cycle& cycle) {
  auto refreshed = remote::refresh(db_, *api_);
  if (!refreshed) {
    if (auto* failed = std::get_if<db::DbError>(&refreshed.error())) {
      return db_failure(std::move(*failed));
    }
    return std::unexpected(on_api_error(std::get<protocol::ClientError>(refreshed.error()), cycle));
  }
  if (refreshed->full) {
    cycle.full_resync = true;
    emit(EngineEvent::FullResync{});
  }
  return {};
}

void Engine::report_links(const scan::LocalScan& scan) {
  for (const RelPath& link : scan.links) {
    const std::string path = link.as_string();
    emit_once("link:" + path, EngineEvent::ItemError{.path = path,
                                                     .error = events::ItemErrorCode::LocalFs{
                                                         platform::FsErrorKind::kSymlink}});
  }
}

// Placements only matter for downloaded files not yet recorded in base.
EngineResult<model::PlacementMap> Engine::load_placements(const Cycle& cycle) {
  auto placements = model::placement_load(db_);
  if (!placements) return std::unexpected(std::move(placements.error()));
  for (auto it = placements->begin(); it != placements->end();) {
    const protocol::NodeId& node = it->second;
    if (!cycle.base.contains(node) && cycle.remote.contains(node)) {
      ++it;
      continue;
    }
    if (auto deleted = db_.execute("DELETE FROM placements WHERE node_id=?1", node.text());
        !deleted) {
      return std::unexpected(std::move(deleted.error()));
    }
    it = placements->erase(it);
  }
  return std::move(*placements);
}

void Engine::keep_cross_waiting(const std::vector<plan::Note>& notes,
                                const std::vector<Action>& actions) {
  std::set<protocol::NodeId> keep;
  for (const auto& note : notes) {
    if (const auto* wait = note.get_if<plan::Note::CrossWait>()) keep.insert(wait->node);
  }
  for (const auto& action : actions) {
    if (const auto* trash = action.get_if<Action::RemoteTrash>()) keep.insert(trash->node);
  }
  std::erase_if(cross_waiting_, [&](const auto& entry) { return !keep.contains(entry.first); });
}

Outcome Engine::execute_all(const std::vector<Action>& actions, Cycle& cycle) {
  // Rows of actions that write nothing else share the commit of their batch;
  // any other action commits what came before it first. A failure leaves
  // nothing of the open batch.
  RowBatch rows(db_, *clock_);
  for (std::size_t i = 0; i < actions.size();) {
    const bool rows_only = writes_rows_only(actions[i]);
    if (auto ready = rows_only ? rows.begin() : rows.commit(); !ready) {
      return db_failure(std::move(ready.error()));
    }
    if (config_.workers < 2 || !is_transfer(actions[i])) {
      const std::optional<FailKey> key = failure_key(actions[i], cycle);
      cycle.server_trouble = false;
      const Outcome outcome = execute(actions[i], cycle);
      track_item(key, outcome, cycle);
      ++i;
      if (!outcome && !outcome.error().is<Fail::Item>()) return outcome;
      ++(outcome ? cycle.done : cycle.deferred);
      if (!rows_only) continue;
      if (auto written = rows.written(); !written) return db_failure(std::move(written.error()));
      continue;
    }
    std::size_t end = i + 1;
    while (end < actions.size() && is_transfer(actions[end])) ++end;
    if (Outcome batch = execute_transfers(std::span(actions).subspan(i, end - i), cycle);
        !batch && !batch.error().is<Fail::Item>()) {
      return batch;
    }
    i = end;
  }
  if (auto committed = rows.commit(); !committed) return db_failure(std::move(committed.error()));
  return {};
}

Outcome Engine::cycle(Cycle& cycle) {
  if (stop_reason_) {
    cycle.stopped = stop_reason_;
    return abort_cycle();
  }
  const std::uint64_t now = clock_->monotonic_ms();
  if (now < backoff_until_ms_) return abort_cycle();
  const RootStatus root_now = root_status();
  if (root_now == RootStatus::kAway) return stop_root_unavailable();
  // The root is ours but has no room even for its marker: nothing may be
  // written there, but the archive's tree is still read, so that the user
  // can choose what to keep on this computer. The next cycle looks again.
  const bool no_room = root_now == RootStatus::kNoSpace;
  if (!no_room) {
    if (Outcome ok = check_staging(); !ok) return ok;
  }
  const auto account_root = check_account(cycle);
  if (!account_root) return std::unexpected(account_root.error());
  const protocol::NodeId& root = *account_root;
  cycle.root = root;

  if (!no_room) {
    if (Outcome ok = recover_intents(); !ok) return ok;
    if (Outcome ok = replay_ops(cycle); !ok) return ok;
  }
  // The walk of the folder goes on while the server's changes and the state
  // are read, when nothing before it can change what it sees: the remote
  // refresh writes only rows, only folders kept online are skipped, and only
  // they are freed on disk by the selective step.
  std::future<EarlyScan> early;
  if (!no_room && !first_choice_hold_ && selective_.empty()) {
    auto first_contact = nothing_synchronised(db_);
    if (!first_contact) return db_failure(std::move(first_contact.error()));
    std::optional<Journalled> journal;
    if (*first_contact) journal = Journalled{cycle.journal_paths, cycle.journal_file_ids};
    early = std::async(std::launch::async, [this, journal = std::move(journal)] {
      EarlyScan early{scan::scan(*fs_, *rules_, config_.exclusions, {}), {}};
      if (journal && early.scan) {
        early.hashed.read(*fs_, *early.scan, files_to_hash(*early.scan, *journal));
      }
      return early;
    });
  }
  if (Outcome ok = refresh_remote(cycle); !ok) return ok;
  if (no_room) return pause_disk_full();
  if (first_choice_hold_) return {};

  // The server's side is read beside the synchronised state, when all that
  // is written is committed.
  std::future<std::optional<model::RemoteMap>> apart;
  if (!db_.in_transaction()) apart = std::async(std::launch::async, remote_apart, db_path_);
  auto base = model::base_load(db_);
  if (!base) return db_failure(std::move(base.error()));
  cycle.base = std::move(*base);
  std::optional<model::RemoteMap> remote_read = apart.valid() ? apart.get() : std::nullopt;
  if (!remote_read) {
    auto remote = model::remote_load(db_);
    if (!remote) return db_failure(std::move(remote.error()));
    remote_read = std::move(*remote);
  }
  cycle.remote = std::move(*remote_read);

  auto skip = selective_step(cycle, root);
  if (!skip) return db_failure(std::move(skip.error()));
  raised_this_cycle_.clear();
  // The planner's table of nodes is built while the walk goes on, when no
  // step after the walk changes the state it is built from.
  std::optional<plan::NodeTable> nodes;
  if (early.valid() && config_.exclusions.patterns().empty()) {
    nodes.emplace(cycle.base, cycle.remote, root);
  }
  if (early.valid()) retired_.reset();
  EarlyScan walked = early.valid()
                         ? early.get()
                         : EarlyScan{scan::scan(*fs_, *rules_, config_.exclusions, *skip), {}};
  ScanResult& scan = walked.scan;
  if (!scan) return stop_root_unavailable();
  if (auto ok = cleanup_staging(cycle.remote); !ok) return db_failure(std::move(ok.error()));
  report_links(*scan);
  auto held = model::held_load(db_);
  if (!held) return db_failure(std::move(held.error()));
  const bool daily = daily_mark(last_daily_ms_, now, config_.daily_ms);
  if (auto ok = forget_excluded(cycle, root); !ok) return db_failure(std::move(ok.error()));
  auto placements = load_placements(cycle);
  if (!placements) return db_failure(std::move(placements.error()));
  publish_pending_new(cycle.base, *scan, root);

  plan::CrossHold cross_hold;
  if (cross_) {
    cross_hold = [this](const perimeter::LocalFileKey& file) {
      return cross_->registry->hold_delete(cross_->key, file);
    };
  }
  plan::PlanOutput out = plan::plan(plan::PlanInput{
      .cross_hold = std::move(cross_hold),
      .rules = *rules_,
      .fs = *fs_,
      .device_name = config_.device_name,
      .conflict_label = config_.conflict_label,
      .now_s = clock_->wall_unix_s(),
      .max_depth = config_.max_depth.value_or(50),
      .root = root,
      .base = cycle.base,
      .remote = cycle.remote,
      .scan = *scan,
      .held = *held,
      .journal_nodes = cycle.journal_nodes,
      .journal_paths = cycle.journal_paths,
      .journal_file_ids = cycle.journal_file_ids,
      .journal_hashes = cycle.journal_hashes,
      .placements = *placements,
      .exclusions = config_.exclusions,
      .selective = selective_,
      .move_denied = move_denied_,
      .can_delete = config_.can_delete,
      .can_move = config_.can_move,
      .can_write = config_.can_write,
      .daily = daily,
      .fold_names = config_.fold_names,
      .hashed_before = &walked.hashed,
      .nodes = nodes ? &*nodes : nullptr,
  });
  cycle.deferred += out.waiting;
  cycle.scanning += out.scanning;
  cycle.items = std::make_shared<const std::vector<scan::LocalItem>>(std::move(scan->items));
  cycle.matched = MatchedPaths(cycle.items, std::move(out.matched));
  cycle.moved = std::move(out.moved);

  if (auto ok = handle_notes(cycle, out.notes); !ok) return db_failure(std::move(ok.error()));
  keep_cross_waiting(out.notes, out.actions);

  std::vector<Action> actions = std::move(out.actions);
  if (!config_.can_write) cycle.deferred += drop_server_changes(actions);
  if (config_.upload_guard) {
    auto guarded = upload_guard(std::move(actions), cycle);
    if (!guarded) return db_failure(std::move(guarded.error()));
    actions = std::move(*guarded);
  }
  auto passed = mass_gate(std::move(actions), cycle);
  if (!passed) return db_failure(std::move(passed.error()));
  actions = skip_failing_items(std::move(*passed), cycle);

  for (const Action& action : actions) {
    if (const auto* trash = action.get_if<Action::RemoteTrash>()) {
      cycle.trash_paths.insert(trash->path);
    }
  }
  cycle.planned = cycle.held + actions.size();
  start_progress(actions, cycle);
  Outcome ran = execute_all(actions, cycle);
  if (cycle.done == 0 || cycle.retry_next > 0) cycle.plan_digest = plan_digest(actions, cycle);
  return ran;
}

void Engine::end_of_cycle(Cycle& cycle) {
  end_progress(cycle);
  if (const auto* stopped = state_.get_if<EngineState::Stopped>()) cycle.stopped = stopped->reason;
  if (!cycle.aborted && !cycle.stopped) {
    set_state(end_state(cycle, EndOfCycle{.mass_protection = config_.mass_protection.has_value(),
                                          .quota_hold = quota_hold_.has_value(),
                                          .now_ms = clock_->monotonic_ms(),
                                          .space_missing_until_ms = space_missing_until_ms_,
                                          .storage_full_until_ms = storage_full_until_ms_,
                                          .disk_full = waits_for_space()}));
  }
  if (!cycle.quota_full_seen && !quota_hold_) quota_full_announced_ = false;
}

}  // namespace corvessa::engine::exec
