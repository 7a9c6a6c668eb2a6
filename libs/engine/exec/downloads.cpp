// Downloads around their network part: the content lands in the staging
// folder and is moved into place without ever overwriting what the user
// changed after planning.
#include <string>
#include <utility>

#include "engine/exec/base_rows.h"
#include "engine/exec/crash_point.h"
#include "engine/exec/engine.h"
#include "engine/journal.h"
#include "engine/model/base_row.h"
#include "engine/model/content_entropy.h"
#include "engine/model/remote_row.h"
#include "engine/work_names.h"

namespace corvessa::engine::exec {
namespace {

using events::EngineEvent;
using platform::FsErrorKind;
using platform::RelPath;
using transfer::DlNet;


constexpr std::string_view kPlacementUpsertSql =
    "INSERT INTO placements(node_id,file_id) VALUES(?1,?2) "
    "ON CONFLICT(node_id) DO UPDATE SET file_id=excluded.file_id";
constexpr std::string_view kPlacementDeleteSql = "DELETE FROM placements WHERE node_id=?1";

RelPath in_staging(std::string name) {
  return RelPath({std::string(kStagingName), std::move(name)});
}

}  // namespace

std::expected<transfer::DownloadJob, Fail> Engine::download_prepare(const protocol::NodeId& node,
                                                                    const RelPath& path,
                                                                    const Cycle& cycle) {
  const auto refuse = [] { return std::unexpected(Fail::Item{}); };
  const auto remote = cycle.remote.find(node);
  if (remote == cycle.remote.end()) return refuse();
  const model::RemoteRow& row = remote->second;
  if (row.status != protocol::AvailabilityStatus::kAvailable || !row.sha256) return refuse();
  if (const auto parent = path.parent(); parent && !parent->is_root()) {
    const auto meta = fs_->metadata(*parent);
    if (!meta || !*meta || (*meta)->kind != platform::FsKind::kDir) return refuse();
  }
  return transfer::DownloadJob{
      .node = node,
      .remote = row,
      .sha256 = row.sha256->text(),
      .staging = in_staging(dl_name(node.text(), row.revision.text())),
  };
}

std::expected<void, db::DbError> Engine::record_placement(db::Db& db,
                                                          const transfer::DownloadJob& job) {
  const auto staged = fs_->metadata(job.staging);
  if (!staged || !*staged) return {};
  return db.execute(kPlacementUpsertSql, job.node.text(),
                    static_cast<std::int64_t>((*staged)->file_id));
}

Outcome Engine::download_finish(const transfer::DownloadJob& job, const DlNet& net,
                                const plan::Action::Download& action, Cycle& cycle,
                                const protocol::NodeId& root, FinishSlice& slice) {
  const RelPath& target = action.path;
  const std::string target_text = target.as_string();
  if (net.get_if<DlNet::Mismatch>()) return item_fail();
  // The staging file is the program's own: the user knows the file it becomes.
  if (const auto* local = net.get_if<DlNet::Local>()) {
    return std::unexpected(fs_fail(target, local->error.kind, job.remote.size));
  }
  if (const auto* client = net.get_if<DlNet::Client>()) {
    const protocol::ApiError* api = client->error.api_error();
    if (api && api->code == protocol::ErrorCode::kFileInfected) {
      auto mirror = model::remote_load(db_);
      if (!mirror) return db_fail(std::move(mirror.error()));
      if (const auto found = mirror->find(job.node); found != mirror->end()) {
        model::RemoteRow row = found->second;
        row.status = protocol::AvailabilityStatus::kRejected;
        if (auto stored = model::remote_upsert(db_, row); !stored) {
          return db_fail(std::move(stored.error()));
        }
      }
      emit_once("rej:" + target_text, EngineEvent::Rejected{.path = target_text});
      return item_fail();
    }
    item_error(target, client->error);
    return std::unexpected(on_api_error(client->error, cycle));
  }

  // The old file, moved aside while its content still equals the planned
  // one; removed only once the new file is in place.
  std::optional<std::pair<RelPath, std::int64_t>> kept;
  const auto forget_intent = [&](std::int64_t id) -> std::expected<void, Fail> {
    if (auto done = db_.execute(db::kIntentDeleteSql, id); !done) {
      return db_fail(std::move(done.error()));
    }
    return {};
  };
  if (action.replace) {
    auto key = db_.new_key();
    if (!key) return db_fail(std::move(key.error()));
    const RelPath aside = in_staging("old-" + *key);
    auto intent = db::intent_insert(db_, aside.as_string(), target_text, action.replace->text());
    if (!intent) return db_fail(std::move(intent.error()));
    if (auto moved = fs_->rename_noreplace(target, aside); !moved) {
      if (auto gone = forget_intent(*intent); !gone) return std::unexpected(gone.error());
      if (moved.error().kind != FsErrorKind::kNotFound) {
        return std::unexpected(fs_fail(target, moved.error().kind));
      }
    } else {
      auto hashed = scan::hash_file(*fs_, aside);
      if (hashed && hashed->hash == *action.replace) {
        kept.emplace(aside, *intent);
      } else {
        // Edited after planning: the user's version stays as a conflict copy.
        const RelPath copy = conflict_name_cx(cycle, target, false);
        (void)fs_->set_readonly(aside, false);
        if (auto saved = fs_->rename_noreplace(aside, copy); !saved) {
          return std::unexpected(fs_fail(target, saved.error().kind));
        }
        if (auto gone = forget_intent(*intent); !gone) return std::unexpected(gone.error());
        cycle.conflict_paths.insert(copy.as_string());
        emit(EngineEvent::Conflict{.path = target_text, .conflict_copy = copy.as_string()});
      }
    }
  }
  crash_point(kCrashSetAside);

  // Its folders are flushed once for the whole slice, before the row that
  // says the file is in place; until then its placement row stands for it.
  if (auto moved = fs_->rename_noreplace_unflushed(job.staging, target); !moved) {
    // The old file goes back where it was: the user keeps one version.
    if (kept && restore_aside(kept->first, target)) {
      if (auto gone = forget_intent(kept->second); !gone) return std::unexpected(gone.error());
    }
    return std::unexpected(fs_fail(target, moved.error().kind));
  }
  slice.flush(*job.staging.parent());
  slice.flush(target.parent().value_or(RelPath()));
  crash_point(kCrashPlaced);

  if (action.readonly) (void)fs_->set_readonly(target, true);
  const auto meta = fs_->metadata(target);
  if (!meta || !*meta) return item_fail();
  model::BaseRow row = base_from(job.remote, root, scan::LocalItem{.path = target, .meta = **meta},
                                 protocol::ContentHash(job.sha256));
  row.read_only = action.readonly;
  const std::optional<std::uint32_t> entropy = entropy_to_remember(target, (*meta)->size);
  slice.add(
      [row, entropy](db::Db& tx) -> std::expected<void, db::DbError> {
        if (auto ok = model::base_upsert(tx, row); !ok) return ok;
        if (auto ok = tx.execute(kPlacementDeleteSql, row.node_id.text()); !ok) return ok;
        // Only a hint for the upload guard: its failure costs nothing.
        if (entropy) (void)model::content_entropy_set(tx, row.node_id, *entropy);
        return {};
      },
      [this, &cycle, &slice, row, target, target_text, kept,
       modified = action.replace.has_value()]() mutable {
        cycle.base.insert_or_assign(row.node_id, row);
        cycle.matched.insert_or_assign(target, row.node_id);
        if (kept) {
          // The new file is durable in its place: the old one can go. Its
          // intent is forgotten with the next commit; should the program stop
          // before, the recovery finds nothing left to put back.
          (void)fs_->set_readonly(kept->first, false);
          (void)fs_->remove_file(kept->first);
          slice.add(
              [id = kept->second](db::Db& tx) { return tx.execute(db::kIntentDeleteSql, id); });
        }
        emit(EngineEvent::ItemSynced{
            .path = target_text,
            .direction = protocol::ChangeDirection::kDownload,
            .action = modified ? events::SyncAction::kModified : events::SyncAction::kCreated});
      });
  return {};
}

Outcome Engine::download_inline(const plan::Action::Download& action, Cycle& cycle) {
  auto job = download_prepare(action.node, action.path, cycle);
  if (!job) return std::unexpected(job.error());
  const DlNet net = transfer::download_network(*api_, *fs_, config_.chunk_size, *job,
                                               bandwidth::process_limiter(), config_.stop);
  return download_finish(*job, net, action, cycle, cycle.root);
}

}  // namespace corvessa::engine::exec
