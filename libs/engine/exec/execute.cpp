/*
 * Runs one planned action at a time: execute picks the handler from the action's type, and the
 * handler reports success or a failure for the item or the database. Handlers that change base
 * rows write the database first and the cycle's maps after it, so a failed write leaves the maps
 * as they were. Actions for the server are turned into operations and handed to journal_op, which
 * also gets the cycle. Later actions of the same cycle read the maps that earlier ones updated, so
 * the order of the plan matters.
 */
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "engine/db/meta.h"
#include "engine/exec/base_path.h"
#include "engine/exec/base_rows.h"
#include "engine/exec/engine.h"
#include "engine/journal.h"
#include "engine/model/held.h"
#include "engine/plan/hex_id.h"
#include "engine/work_names.h"

// The executor's dispatch, and the actions that touch only the state
// database and the local folder.
namespace corvessa::engine::exec {
namespace {

using plan::Action;
using platform::RelPath;

// Call it only with a result that holds an error, since the error is read without a check. It is a
// template because the success types of database calls differ while the failure is wrapped the
// same way.
template <class T>
Outcome db_failed(std::expected<T, db::DbError> result) {
  return std::unexpected(Fail::Db{EngineError(std::move(result.error()))});
}

}  // namespace

Outcome Engine::execute(const Action& action, Cycle& cycle) {
  return std::visit(
      [&](const auto& a) -> Outcome {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, Action::UpdateBase>) {
          return update_base(a, cycle);
        } else if constexpr (std::is_same_v<T, Action::RebasePosition>) {
          return rebase_position(a, cycle);
        } else if constexpr (std::is_same_v<T, Action::ForgetBase>) {
          return forget_base(a, cycle);
        } else if constexpr (std::is_same_v<T, Action::ConflictCopy>) {
          return exec_conflict_copy(a, cycle);
        } else if constexpr (std::is_same_v<T, Action::SetReadonly>) {
          // The flag is changed on disk only; no base row or cycle map is updated here.
          if (auto set = fs_->set_readonly(a.path, a.readonly); !set) {
            return std::unexpected(fs_fail(a.path, set.error().kind));
          }
          return {};
        } else if constexpr (std::is_same_v<T, Action::LocalMove>) {
          return local_move(a, cycle);
        } else if constexpr (std::is_same_v<T, Action::RemoteMove>) {
          return remote_move(a, cycle);
        } else if constexpr (std::is_same_v<T, Action::LocalMkdir>) {
          return local_mkdir(a, cycle);
        } else if constexpr (std::is_same_v<T, Action::RemoteMkdir>) {
          return remote_mkdir(a, cycle);
        } else if constexpr (std::is_same_v<T, Action::Download>) {
          return download_inline(a, cycle);
        } else if constexpr (std::is_same_v<T, Action::Upload>) {
          return upload_inline(a, cycle);
        } else if constexpr (std::is_same_v<T, Action::LocalDelete>) {
          return local_delete(a, cycle);
        } else if constexpr (std::is_same_v<T, Action::LocalRmdir>) {
          return local_rmdir(a, cycle);
        } else {
          // A new action type without a branch above stops the build here instead of being run as
          // a trash.
          static_assert(std::is_same_v<T, Action::RemoteTrash>);
          return remote_trash(a, cycle);
        }
      },
      action.variant());
}

// Records a pair that already exists on both sides: the row joins the server's data with the
// scanned item at a.idx, and no file is touched. If the server no longer lists the node there is
// nothing to build the row from, and the item fails.
Outcome Engine::update_base(const Action::UpdateBase& a, Cycle& cycle) {
  const auto remote = cycle.remote.find(a.node);
  if (remote == cycle.remote.end()) return item_fail();
  const scan::LocalItem& item = cycle.items->at(a.idx);
  model::BaseRow row = base_from(remote->second, cycle.root, item, a.hash);
  if (auto stored = model::base_upsert(db_, row); !stored) return db_failed(std::move(stored));
  // Both maps change only after the row is stored. The row is moved into base last, as nothing
  // reads it afterwards.
  cycle.matched.tie(a.idx, a.node);
  cycle.base.insert_or_assign(a.node, std::move(row));
  return {};
}

Outcome Engine::rebase_position(const Action::RebasePosition& a, Cycle& cycle) {
  const auto known = cycle.base.find(a.node);
  // A node without a base row has no position to correct, which counts as success.
  if (known == cycle.base.end()) return {};
  // The edits go to a copy, which replaces the map's row only once the database has taken it.
  model::BaseRow row = known->second;
  row.parent_id = a.parent;
  row.name = a.name;
  row.local_name = a.local_name;
  // The revision moves on only when the content is still the one recorded.
  if (const auto remote = cycle.remote.find(a.node);
      remote != cycle.remote.end() && remote->second.sha256 == row.sha256) {
    // With the same hash on both sides, a row at revision 5 moves to the server's 6. With
    // different hashes it stays at 5, since 6 would claim content that the row's hash does not
    // match.
    row.revision = remote->second.revision;
  }
  if (auto stored = model::base_upsert(db_, row); !stored) return db_failed(std::move(stored));
  known->second = std::move(row);
  return {};
}

Outcome Engine::forget_base(const Action::ForgetBase& a, Cycle& cycle) {
  // Takes the connection as a parameter so that the same writes can run in a transaction of their
  // own or directly inside one that is already open.
  const auto forget = [&](db::Db& db) -> std::expected<void, db::DbError> {
    if (auto gone = db.execute("DELETE FROM base WHERE node_id=?1", a.node.text()); !gone) {
      return std::unexpected(std::move(gone.error()));
    }
    if (auto gone = db.execute("DELETE FROM content WHERE node_id=?1", a.node.text()); !gone) {
      return std::unexpected(std::move(gone.error()));
    }
    // The held entry is written together with the deletions, so the row cannot be forgotten while
    // the reason for holding its path is lost.
    if (a.hold)
      return model::held_set(db, a.hold->path.as_string(), a.hold->sha256, a.hold->reason);
    return {};
  };
  auto done = db_.tx(forget);
  // Inside a batch of rows, whose transaction holds the three together.
  if (!done && done.error().kind == db::DbErrorKind::kNestedTransaction) done = forget(db_);
  if (!done) return db_failed(std::move(done));
  cycle.base.erase(a.node);
  cycle.matched.forget(a.node);
  return {};
}

Outcome Engine::local_mkdir(const Action::LocalMkdir& a, Cycle& cycle) {
  // Looked up before the folder is made: without the server's row no base row could be written,
  // and the new folder would be left unrecorded.
  const auto remote = cycle.remote.find(a.node);
  if (remote == cycle.remote.end()) return item_fail();
  if (auto made = fs_->create_dir(a.path); !made) {
    return std::unexpected(fs_fail(a.path, made.error().kind));
  }
  // Read back because the base row needs the metadata of the folder as it now stands on disk.
  const auto meta = fs_->metadata(a.path);
  if (!meta || !*meta) return item_fail();
  // The hash is absent because a folder has no content of its own.
  model::BaseRow row = base_from(remote->second, cycle.root,
                                 scan::LocalItem{.path = a.path, .meta = **meta}, std::nullopt);
  if (auto stored = model::base_upsert(db_, row); !stored) return db_failed(std::move(stored));
  cycle.base.insert_or_assign(a.node, std::move(row));
  // The action carries no item index, so the match is entered by path instead of through tie as in
  // update_base.
  cycle.matched.insert_or_assign(a.path, a.node);
  emit(events::EngineEvent::ItemSynced{.path = a.path.as_string(),
                                       .direction = protocol::ChangeDirection::kDownload,
                                       .action = events::SyncAction::kCreated});
  return {};
}

// The local folder is checked again, since it may have gone or become a file after the plan was
// made. Its file id travels with the operation, and no base row is written here.
Outcome Engine::remote_mkdir(const Action::RemoteMkdir& a, Cycle& cycle) {
  const auto parent = resolve_parent(cycle, a.path, cycle.root);
  if (!parent) return item_fail();
  const auto meta = fs_->metadata(a.path);
  if (!meta || !*meta || (*meta)->kind != platform::FsKind::kDir) return item_fail();
  return journal_op({db::OpKind::CreateFolder{.local_path = a.path.as_string(),
                                              .parent = *parent,
                                              .name = last_name(a.path),
                                              .dir_file_id = (*meta)->file_id}},
                    cycle);
}

Outcome Engine::remote_move(const Action::RemoteMove& a, Cycle& cycle) {
  std::optional<protocol::NodeId> parent = a.new_parent;
  // An action without a new parent is a plain rename, so the parent is resolved from the item's
  // current local path.
  if (!parent) parent = resolve_parent(cycle, a.from, cycle.root);
  if (!parent) return item_fail();
  // Cleared before sending, so that a conflict noted by an earlier move is not taken for this
  // one's when the failure is examined below.
  if (auto gone = db_.execute(db::kMetaDelSql, db::kMetaLastNameConflict); !gone) {
    return db_failed(std::move(gone));
  }
  const db::OpKind::Move move{.node = a.node,
                              .if_match = a.if_match,
                              .new_parent = *parent,
                              .new_name = a.new_name,
                              .local_name = last_name(a.from)};
  Outcome moved = journal_op({move}, cycle, a.from);
  // Only a failure of the item itself can come from a taken name; success and other failures go
  // straight back.
  if (moved || !moved.error().is<Fail::Item>()) return moved;

  if (last_conflict_is_moving(cycle.moved)) {
    // The name is held by an item this plan moves away: park under a
    // temporary name until a later cycle moves it again.
    db::OpKind::Move parked = move;
    // The name is built from the node id, so a retry parks the item under the same name and two
    // nodes do not share one. The operation's local_name still carries the real name.
    parked.new_name = std::string(kMovePrefix) + plan::hex_id(a.node.text());
    return journal_op({std::move(parked)}, cycle, a.from);
  }
  return moved;
}

Outcome Engine::remote_trash(const Action::RemoteTrash& a, Cycle& cycle) {
  // Without the right to delete nothing is sent: the refusal is recorded first, and the item fails
  // even when that recording works.
  if (!config_.can_delete) {
    if (auto denied = deny_trash(a.node, a.path, cycle); !denied) {
      return std::unexpected(Fail::Db{std::move(denied.error())});
    }
    return item_fail();
  }
  std::optional<std::string> operation;
  if (config_.trash_operation_ids) {
    auto made = trash_operation(a.path, cycle);
    if (!made) return std::unexpected(Fail::Db{std::move(made.error())});
    operation = std::move(*made);
  }
  if (Outcome sent = journal_op(
          {db::OpKind::Trash{
              .node = a.node, .if_match = a.if_match, .operation = std::move(operation)}},
          cycle, a.path);
      !sent) {
    return sent;
  }
  // Reached only when the operation succeeded, so a failed trash emits no deletion event.
  emit(events::EngineEvent::ItemSynced{.path = a.path.as_string(),
                                       .direction = protocol::ChangeDirection::kUpload,
                                       .action = events::SyncAction::kDeleted});
  if (const auto waiting = cross_waiting_.find(a.node); waiting != cross_waiting_.end()) {
    // The path is moved out first because the erase destroys the entry that holds it.
    std::string path = std::move(waiting->second);
    cross_waiting_.erase(waiting);
    emit(events::EngineEvent::CrossPerimeterMove{.path = std::move(path), .waiting = false});
  }
  return {};
}

}  // namespace corvessa::engine::exec
