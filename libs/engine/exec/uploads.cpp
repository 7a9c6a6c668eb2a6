// Uploads around their network part: the gates that refuse one before any
// byte is sent, the journal entry written first, and the finish step that
// turns the network outcome into rows, events and holds.
#include <algorithm>
#include <string>
#include <utility>
#include <variant>

#include "engine/exec/base_rows.h"
#include "engine/exec/deadline.h"
#include "engine/exec/engine.h"
#include "engine/journal.h"
#include "engine/model/base_row.h"
#include "engine/model/content_entropy.h"
#include "engine/model/held.h"
#include "engine/model/recent.h"
#include "engine/model/remote_row.h"

namespace corvessa::engine::exec {
namespace {

using events::EngineEvent;
using platform::RelPath;
using protocol::ErrorCode;
using transfer::UpNet;


// The quota counts as unchanged while the total is equal and usage has not dropped. With 90 of 100
// held, 95 of 100 is still the same, since growth makes no room; 80 of 100 or 90 of 200 is a
// change.
bool same_quota(const protocol::Quota& now, const protocol::Quota& held) {
  return now.total == held.total && now.used >= held.used;
}

bool is_overwrite(const protocol::CommitTarget& target) {
  return std::holds_alternative<protocol::CommitTarget::Overwrite>(target.mode);
}

}  // namespace

// An overwrite names its node together with `if_match`. Anything else becomes a new file under the
// parent resolved from the path, so the path needs at least one component. An unresolved parent
// gives `Fail::Item`, which `execute_transfers` counts as deferred while the batch goes on.
std::expected<protocol::CommitTarget, Fail> Engine::upload_target(
    const RelPath& path, const std::optional<plan::Overwrite>& overwrite, const Cycle& cycle,
    const protocol::NodeId& root) {
  if (overwrite) {
    return protocol::CommitTarget{protocol::CommitTarget::Overwrite{
        .node_id = overwrite->node, .if_match = overwrite->if_match}};
  }
  const auto parent = resolve_parent(cycle, path, root);
  if (!parent) return std::unexpected(Fail::Item{});
  return protocol::CommitTarget{
      protocol::CommitTarget::NewFile{.parent_id = *parent, .name = path.components().back()}};
}

// A refusal is `Fail::Item` and leaves no journal row, because every gate comes before the insert.
// A database error is `Fail::Db`, which makes `execute_transfers` stop the batch.
std::expected<transfer::UploadJob, Fail> Engine::upload_prepare(const plan::Action::Upload& action,
                                                                protocol::CommitTarget target,
                                                                Cycle& cycle) {
  const auto refuse = [] { return std::unexpected(Fail::Item{}); };
  const auto announce = [&](const protocol::Quota& quota) {
    // The held quota is refreshed on every refusal, but the event goes out only while the
    // announced flag is unset, so many refused files do not repeat it.
    quota_hold_ = quota;
    if (quota_full_announced_) return;
    quota_full_announced_ = true;
    emit(EngineEvent::QuotaFull{.used = quota.used, .total = quota.total});
  };
  if (cycle.quota_full_seen) return refuse();
  const std::uint64_t now = clock_->monotonic_ms();
  // Both deadlines are set by `upload_finish` from server answers and use the same monotonic
  // clock. `execute_transfers` tests them again before sending uploads that were prepared earlier.
  if (now < storage_full_until_ms_ || now < space_missing_until_ms_) return refuse();
  if (quota_wait_) {
    const auto& [held, deadline] = *quota_wait_;
    // With no current quota known, the held one stands in and compares equal to itself, so the
    // wait then ends only at its deadline.
    const protocol::Quota current = quota_.value_or(held);
    if (same_quota(current, held) && now < deadline) {
      announce(current);
      return refuse();
    }
    // `held` and `deadline` refer into `quota_wait_` and must not be used after this reset.
    quota_wait_.reset();
  }
  const std::uint64_t size = action.meta.size;
  // Without a known total the size is not checked here.
  if (quota_ && quota_->total) {
    const std::uint64_t total = *quota_->total;
    // Usage may exceed the total, and the unsigned subtraction would then wrap to a huge number:
    // 120 used of 100 must give 0 free. A file of exactly the free size passes, and so does an
    // empty one.
    const std::uint64_t free = quota_->used < total ? total - quota_->used : 0;
    if (size > free) {
      announce(*quota_);
      return refuse();
    }
  }

  // The limit for a direct upload is inclusive: with 1048576 set, a file of 1048576 bytes is
  // direct and one of 1048577 is not. With no limit set, none is.
  transfer::UploadJob job{
      .target = std::move(target),
      .local_path = action.path.as_string(),
      .sha256 = action.hash,
      .size = size,
      .stat = {.file_id = action.meta.file_id, .size = size, .mtime_ns = action.meta.mtime_ns},
      .direct = config_.direct_upload_limit && size <= *config_.direct_upload_limit,
  };
  auto key = db_.new_key();
  if (!key) return std::unexpected(Fail::Db{EngineError(std::move(key.error()))});
  job.key = std::move(*key);
  // The journal entry is built from the job, so target, key and sizes must be filled in by now.
  // The returned id is what later updates and the final delete address.
  auto id = db::op_insert(db_, job.key, db::OpKind{upload_kind(job, job.state)});
  if (!id) return std::unexpected(Fail::Db{EngineError(std::move(id.error()))});
  job.op_id = *id;
  return job;
}

// `progress` writes to the database while the transfer runs, so the network part runs on the
// calling thread here. It also holds `job` by reference, which therefore has to stay in place
// until the call returns.
Outcome Engine::run_upload_job(transfer::UploadJob job, Cycle& cycle,
                               const protocol::NodeId& root) {
  const transfer::Progress progress =
      [&](const transfer::UpState& state) -> std::expected<void, db::DbError> {
    return db::op_update(db_, job.op_id, db::OpKind{upload_kind(job, state)});
  };
  const UpNet net = transfer::upload_network(*api_, *fs_, config_.chunk_size, job, progress,
                                             bandwidth::process_limiter(), config_.stop);
  return upload_finish(job, net, cycle, root);
}

// Success only queues work in `slice`: an empty result means the rows are waiting, not that they
// are committed. The failure branches write through `db_` at once instead.
Outcome Engine::upload_finish(const transfer::UploadJob& job, const UpNet& net, Cycle& cycle,
                              const protocol::NodeId& root, FinishSlice& slice) {
  const RelPath path = RelPath::parse(job.local_path);
  // Deleting the entry gives up its session, so a later attempt starts from nothing. Even a
  // successful delete returns `Fail::Item`, because the file was not uploaded.
  const auto drop_entry = [&]() -> Outcome {
    if (auto done = db_.execute(db::kOpDeleteSql, job.op_id); !done) {
      return db_fail(std::move(done.error()));
    }
    return std::unexpected(Fail::Item{});
  };
  // Keeps the session of a resumable upload for the next attempt.
  const auto keep_entry = [&]() -> std::expected<void, Fail> {
    if (auto done = db::op_update(db_, job.op_id, db::OpKind{upload_kind(job, job.state)}); !done) {
      return db_fail(std::move(done.error()));
    }
    return {};
  };

  if (const auto* done = net.get_if<UpNet::Done>()) {
    const bool overwrite = is_overwrite(job.target);
    // Hash, size and times come from the job, not from a fresh look at the disk, so the row
    // describes the file as it was planned, even if it has been edited since.
    model::BaseRow row = base_from_remote(model::RemoteRow::from(done->entry), root);
    row.local_name = path.is_root() ? std::string() : path.components().back();
    row.sha256 = job.sha256;
    row.file_id = job.stat.file_id;
    row.size = job.stat.size;
    row.mtime_ns = job.stat.mtime_ns;
    const std::uint64_t now = clock_->monotonic_ms();
    const std::optional<std::uint32_t> entropy = entropy_to_remember(path, job.stat.size);
    // Both callbacks run after this method has returned, when the caller's job may be gone, so
    // they copy what they need. `cycle` is held by reference and must outlive the slice.
    slice.add(
        [row, overwrite, now, entropy, op_id = job.op_id,
         local_path = job.local_path](db::Db& tx) -> std::expected<void, db::DbError> {
          // The base row and the removal of the journal entry belong to one transaction, so an
          // interruption cannot leave the upload both recorded and still open, or neither.
          if (auto ok = model::base_upsert(tx, row); !ok) return ok;
          if (auto ok = tx.execute(db::kOpDeleteSql, op_id); !ok) return ok;
          if (auto ok = tx.execute("DELETE FROM held WHERE path=?1", local_path); !ok) return ok;
          if (overwrite) {
            if (auto ok = model::recent_insert(tx, now, model::MassCategory::kModifyUpload); !ok) {
              return ok;
            }
          }
          // Only a hint for the upload guard: its failure costs nothing.
          if (entropy) (void)model::content_entropy_set(tx, row.node_id, *entropy);
          return {};
        },
        [this, &cycle, row, path, overwrite, local_path = job.local_path]() mutable {
          // This must come first, because the next statement moves `row` away.
          cycle.matched.insert_or_assign(path, row.node_id);
          cycle.base.insert_or_assign(row.node_id, std::move(row));
          emit(EngineEvent::ItemSynced{
              .path = local_path,
              .direction = protocol::ChangeDirection::kUpload,
              .action = overwrite ? events::SyncAction::kModified : events::SyncAction::kCreated});
        });
    return {};
  }
  if (net.get_if<UpNet::Restart>()) return drop_entry();
  if (const auto* local = net.get_if<UpNet::Local>()) {
    // The entry is saved before the file error is reported; if saving fails, the database error is
    // returned instead.
    if (auto kept = keep_entry(); !kept) return std::unexpected(kept.error());
    return std::unexpected(fs_fail(local->path, local->error.kind));
  }
  if (const auto* journal = net.get_if<UpNet::Journal>()) {
    return db_fail(journal->error);
  }
  if (net.get_if<UpNet::Broken>()) return drop_entry();

  const auto* transfer = net.get_if<UpNet::Transfer>();
  const auto* final = net.get_if<UpNet::Final>();
  // The result must be a `Transfer` or a `Final` by now, as `final` is dereferenced whenever
  // `transfer` is null.
  const protocol::ClientError& error = transfer ? transfer->error : final->error;
  const protocol::ApiError* api = error.api_error();
  // Without a server answer `code` stays empty and equals none of the codes below, so such errors
  // reach the last return.
  const std::optional<ErrorCode> code = api ? std::optional(api->code) : std::nullopt;
  const std::uint64_t now = clock_->monotonic_ms();

  if (final && code == ErrorCode::kFileInfected) {
    // Entry and hold change together; otherwise a failure in between could lose the hold after the
    // upload was forgotten.
    auto stored = db_.tx([&](db::Db& tx) -> std::expected<void, db::DbError> {
      if (auto ok = tx.execute(db::kOpDeleteSql, job.op_id); !ok) return ok;
      return model::held_set(tx, job.local_path, job.sha256, "rejected");
    });
    if (!stored) return db_fail(std::move(stored.error()));
    std::optional<std::string_view> reason;
    if (api->origin && api->origin->reason) reason = *api->origin->reason;
    // Not under the planner's "rej:" family: no note comes back for a held
    // file, so the next cycle would announce it resolved while it is still
    // refused.
    emit_once("urej:" + job.local_path,
              EngineEvent::Rejected{.path = job.local_path,
                                    .reason = events::rejected_reason_from_server(reason)});
    return std::unexpected(Fail::Item{});
  }
  // These codes drop the entry only as a final answer. From a `Transfer` result they fall through
  // and the entry is kept.
  if (final && (code == ErrorCode::kUploadNotFound || code == ErrorCode::kUploadIncomplete ||
                code == ErrorCode::kHashMismatch)) {
    return drop_entry();
  }
  if (auto kept = keep_entry(); !kept) return std::unexpected(kept.error());
  if (code == ErrorCode::kSpaceNotConfigured) {
    space_missing_until_ms_ = now + config_.upload_hold_ms;
    return std::unexpected(Fail::Item{});
  }
  if (code == ErrorCode::kStorageFull) {
    // A server wait of 30 seconds becomes 30000 ms, and the cap applies to the configured wait
    // too. Saturating arithmetic keeps a huge value from wrapping into a deadline already past.
    const std::uint64_t wait =
        api->retry_after_s ? saturating_mul(*api->retry_after_s, 1000) : config_.upload_hold_ms;
    storage_full_until_ms_ = saturating_add(now, std::min(wait, kLongestServerWaitMs));
    emit_once("sf:" + job.local_path,
              EngineEvent::ItemError{.path = job.local_path,
                                     .error = events::ItemErrorCode::Server{*code}});
    return std::unexpected(Fail::Item{});
  }
  if (code == ErrorCode::kInvalidRequest) {
    return std::unexpected(op_failed(job.op_id, path, error, cycle));
  }
  // A failed overwrite is passed on with an empty path and a new file with its own, whereas an
  // invalid request above names the path in both cases.
  return std::unexpected(
      op_failed(job.op_id, is_overwrite(job.target) ? RelPath() : path, error, cycle));
}

// Runs the same steps as a batch upload, one after the other on the calling thread, and stops at
// the first that fails.
Outcome Engine::upload_inline(const plan::Action::Upload& action, Cycle& cycle) {
  auto target = upload_target(action.path, action.overwrite, cycle, cycle.root);
  if (!target) return std::unexpected(target.error());
  auto job = upload_prepare(action, std::move(*target), cycle);
  if (!job) return std::unexpected(job.error());
  return run_upload_job(std::move(*job), cycle, cycle.root);
}

}  // namespace corvessa::engine::exec
