// Server changes through the operation journal: each is written before it is
// sent and leaves the journal only together with its effect, or when the
// server refused it for good.
#include <fmt/format.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "engine/db/meta.h"
#include "engine/exec/base_path.h"
#include "engine/exec/base_rows.h"
#include "engine/exec/crash_point.h"
#include "engine/exec/engine.h"
#include "engine/journal.h"
#include "engine/model/base_row.h"
#include "engine/model/recent.h"
#include "engine/model/remote_row.h"
#include "engine/remote.h"

namespace corvessa::engine::exec {
namespace {

using events::EngineEvent;
using platform::RelPath;
using protocol::ClientError;
using protocol::ErrorCode;
using protocol::NodeId;

constexpr std::string_view kBaseDeleteSql = "DELETE FROM base WHERE node_id=?1";
constexpr std::string_view kContentDeleteSql = "DELETE FROM content WHERE node_id=?1";
constexpr std::string_view kRemoteDeleteSql = "DELETE FROM remote WHERE node_id=?1";


// Yields nothing when the error is not a server answer. An empty optional equals no code, so such
// an error falls through the callers' comparisons and ends in op_failed.
std::optional<ErrorCode> api_code(const ClientError& error) {
  const auto* api = error.api_error();
  if (!api) return std::nullopt;
  return api->code;
}

// The node's base and content rows and the entry, in one transaction.
std::expected<void, db::DbError> forget_with_entry(db::Db& db, const NodeId& node,
                                                   std::int64_t id) {
  return db.tx([&](db::Db& tx) -> std::expected<void, db::DbError> {
    if (auto done = tx.execute(kBaseDeleteSql, node.text()); !done) return done;
    if (auto done = tx.execute(kContentDeleteSql, node.text()); !done) return done;
    crash_point(kCrashBeforeCommit);
    return tx.execute(db::kOpDeleteSql, id);
  });
}

// One column of a node's mirror row, by its indexed id: the table can hold
// millions of rows. None when the row is missing or the column is null.
std::expected<std::optional<std::string>, db::DbError> mirror_column(db::Db& db,
                                                                     std::string_view sql,
                                                                     const NodeId& node) {
  auto row = db.prepare_cached(sql);
  if (!row) return std::unexpected(std::move(row.error()));
  if (auto bound = row->bind(node.text()); !bound) return std::unexpected(std::move(bound.error()));
  auto found = row->step();
  if (!found) return std::unexpected(std::move(found.error()));
  if (!*found) return std::nullopt;
  return row->column_optional_text(0);
}

// step() yields true when a row exists, and one child is enough. The answer is only as fresh as
// the mirror, which is why run_trash asks right after catch_up.
std::expected<bool, db::DbError> mirror_has_children(db::Db& db, const NodeId& folder) {
  auto rows = db.prepare_cached("SELECT 1 FROM remote WHERE parent_id=?1 LIMIT 1");
  if (!rows) return std::unexpected(std::move(rows.error()));
  if (auto bound = rows->bind(folder.text()); !bound) {
    return std::unexpected(std::move(bound.error()));
  }
  return rows->step();
}

// A trash the server applied: the node's rows and the entry go together, and
// the mirror drops the node ahead of the change feed, so that the emptiness
// checks of the folders above it see it gone.
std::expected<void, db::DbError> forget_trashed(db::Db& db, const NodeId& node, std::int64_t id) {
  return db.tx([&](db::Db& tx) -> std::expected<void, db::DbError> {
    if (auto done = tx.execute(kRemoteDeleteSql, node.text()); !done) return done;
    if (auto done = tx.execute(kBaseDeleteSql, node.text()); !done) return done;
    if (auto done = tx.execute(kContentDeleteSql, node.text()); !done) return done;
    crash_point(kCrashBeforeCommit);
    return tx.execute(db::kOpDeleteSql, id);
  });
}

}  // namespace

// Takes one new change from plan to effect: draws a key, stores the entry, then hands the same key
// and kind to run_op. A failure before run_op is a database error with nothing sent. local_path is
// passed on for a move alone, where op_failed needs it.
Outcome Engine::journal_op(db::OpKind kind, Cycle& cycle, const RelPath& local_path) {
  auto key = db_.new_key();
  if (!key) return db_fail(std::move(key.error()));
  auto id = db::op_insert(db_, *key, kind);
  if (!id) return db_fail(std::move(id.error()));
  // Stopped here, the change is in the journal but was not sent. run_op sends whatever key the
  // entry holds, so a later run uses this one.
  crash_point(kCrashJournalled);
  return run_op(db::PendingOp{.id = *id, .key = std::move(*key), .kind = std::move(kind)}, cycle,
                local_path);
}

// Picks the runner for the kind the entry holds. What goes to the server comes from the entry
// itself, key included, so running it a second time repeats the request; a trash still decides its
// recursive flag anew.
Outcome Engine::run_op(db::PendingOp op, Cycle& cycle, const RelPath& local_path) {
  auto root_text = db_.meta_get(db::kMetaRootId);
  if (!root_text) return db_fail(std::move(root_text.error()));
  const NodeId root(root_text->value_or(""));
  return std::visit(
      [&](const auto& kind) -> Outcome {
        using T = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<T, db::OpKind::CreateFolder>) {
          return run_create_folder(op, kind, root, cycle);
        } else if constexpr (std::is_same_v<T, db::OpKind::Move>) {
          return run_move(op, kind, root, local_path, cycle);
        } else if constexpr (std::is_same_v<T, db::OpKind::Trash>) {
          return run_trash(op, kind, root, cycle);
        } else {
          // Whatever is not one of the three kinds above is treated as an upload. A new kind would
          // land here and fail to compile unless it had these same fields, so it needs a branch of
          // its own.
          return run_upload_job(transfer::UploadJob{.target = kind.target,
                                                    .key = op.key,
                                                    .local_path = kind.local_path,
                                                    .sha256 = kind.sha256,
                                                    .state = {.upload_id = kind.upload_id,
                                                              .committing = kind.committing},
                                                    .op_id = op.id,
                                                    .size = kind.size,
                                                    .stat = kind.stat,
                                                    .direct = kind.direct},
                                cycle, root);
        }
      },
      op.kind.op);
}

// The server's answer supplies the node, the entry supplies what belongs to this machine: the
// local name and the directory's file id. The cycle's maps and the event follow the commit, so a
// failed commit leaves both untouched.
Outcome Engine::run_create_folder(const db::PendingOp& op, const db::OpKind::CreateFolder& kind,
                                  const NodeId& root, Cycle& cycle) {
  const RelPath path = RelPath::parse(kind.local_path);
  auto entry = api_->create_folder({.parent = kind.parent, .name = kind.name}, op.key);
  if (!entry) return std::unexpected(op_failed(op.id, path, std::move(entry.error()), cycle));
  crash_point(kCrashAnswered);
  model::BaseRow row = base_from_remote(model::RemoteRow::from(*entry), root);
  row.local_name = last_name(path);
  row.file_id = kind.dir_file_id;
  auto stored = db_.tx([&](db::Db& tx) -> std::expected<void, db::DbError> {
    if (auto done = model::base_upsert(tx, row); !done) return done;
    crash_point(kCrashBeforeCommit);
    return tx.execute(db::kOpDeleteSql, op.id);
  });
  if (!stored) return db_fail(std::move(stored.error()));
  // matched needs row.node_id while row is still whole. In the next line, too, the index is read
  // before the assignment empties row, since std::move by itself moves nothing.
  cycle.matched.insert_or_assign(path, row.node_id);
  cycle.base[row.node_id] = std::move(row);
  emit(EngineEvent::ItemSynced{.path = kind.local_path,
                               .direction = protocol::ChangeDirection::kUpload,
                               .action = events::SyncAction::kCreated});
  return {};
}

Outcome Engine::run_move(const db::PendingOp& op, const db::OpKind::Move& kind, const NodeId& root,
                         const RelPath& local_path, Cycle& cycle) {
  auto entry = api_->move_node({.node = kind.node,
                                .if_match = kind.if_match,
                                .new_parent = kind.new_parent,
                                .new_name = kind.new_name},
                               op.key);
  // The cycle's base holds every row of the table: it is loaded at the start
  // of the cycle and each step writes both.
  const auto known = cycle.base.find(kind.node);
  const bool in_place = known != cycle.base.end() && known->second.parent_id == kind.new_parent;
  if (entry) {
    crash_point(kCrashAnswered);
    const model::RemoteRow moved = model::RemoteRow::from(*entry);
    std::optional<model::BaseRow> row;
    if (known != cycle.base.end()) row = known->second;
    if (row) {
      row->parent_id = moved.parent_id.value_or(root);
      row->name = moved.name;
      row->local_name = kind.local_name;
      // The revision is taken over only if the server's content is still the one the base
      // describes. Otherwise the row would pair the old hash with the revision of other content.
      if (row->sha256 == moved.sha256) row->revision = moved.revision;
    }
    auto stored = db_.tx([&](db::Db& tx) -> std::expected<void, db::DbError> {
      if (row) {
        if (auto done = model::base_upsert(tx, *row); !done) return done;
      }
      crash_point(kCrashBeforeCommit);
      return tx.execute(db::kOpDeleteSql, op.id);
    });
    if (!stored) return db_fail(std::move(stored.error()));
    if (row) cycle.base[kind.node] = std::move(*row);
    return {};
  }

  ClientError& error = entry.error();
  const std::optional<ErrorCode> code = api_code(error);
  if (code == ErrorCode::kWorkspaceRoleForbidden || code == ErrorCode::kForbidden ||
      code == ErrorCode::kInvalidRequest) {
    if (auto done = db_.execute(db::kOpDeleteSql, op.id); !done) return db_fail(done.error());
    MoveDenied denied = MoveDenied::kByRole;
    if (code == ErrorCode::kWorkspaceRoleForbidden) {
      // A role that refuses a move to another folder turns moving off for the engine; a refused
      // rename in place does not.
      if (!in_place) config_.can_move = false;
    } else {
      if (const auto path = base_path_of(cycle.base, kind.node, root)) {
        const std::string text = path->as_string();
        emit_once(
            fmt::format("ir:{}:{}", protocol::display_name(*code), text),
            EngineEvent::ItemError{.path = text, .error = events::ItemErrorCode::Server{*code}});
      }
      // The conditional binds looser than the or: kInvalidRequest gives kSameFolder wherever the
      // move was going, while kForbidden gives kSameFolder for a rename in place and kOtherFolder
      // for a move from d to e.
      denied = code == ErrorCode::kInvalidRequest || in_place ? MoveDenied::kSameFolder
                                                              : MoveDenied::kOtherFolder;
    }
    move_denied_[kind.node] = denied;
    return item_fail();
  }
  if (code == ErrorCode::kCrossSpaceMoveForbidden) {
    // The path is worked out from cycle.base, so it must be taken before the node is erased there;
    // the event below still needs it.
    const auto path = base_path_of(cycle.base, kind.node, root);
    if (auto done = forget_with_entry(db_, kind.node, op.id); !done) return db_fail(done.error());
    cycle.base.erase(kind.node);
    cycle.matched.forget(kind.node);
    if (path) {
      const std::string text = path->as_string();
      emit_once("xs:" + text, EngineEvent::ItemError{
                                  .path = text, .error = events::ItemErrorCode::Server{*code}});
    }
    return item_fail();
  }
  // The id of the node holding the name is saved while error is intact, since op_failed takes it
  // over below. If the save fails, the function returns with the entry still in the journal.
  if (code == ErrorCode::kNameConflict && error.api_error()->current) {
    if (auto done = db_.meta_set(db::kMetaLastNameConflict, error.api_error()->current->id.text());
        !done) {
      return db_fail(std::move(done.error()));
    }
  }
  return std::unexpected(op_failed(op.id, local_path, std::move(error), cycle));
}

// Works in two stages: for a folder a check that may drop the entry with nothing sent, then the
// request and its answer. Files, and nodes the base does not know, skip the check and go with
// recursive false.
Outcome Engine::run_trash(const db::PendingOp& op, const db::OpKind::Trash& kind,
                          const NodeId& root, Cycle& cycle) {
  const auto known = cycle.base.find(kind.node);
  bool recursive = false;
  if (known != cycle.base.end() && known->second.kind == protocol::NodeKind::kFolder) {
    // Sent with its contents only when a look at the server made for this
    // very folder finds it empty and unchanged. Without such a look it goes
    // alone, and the server refuses it while it holds anything.
    auto fresh = remote::catch_up(db_, *api_);
    if (!fresh) {
      // A database error and a failed request come back through the same variant. The second goes
      // to on_api_error, which is not given the entry's id: the entry is not dropped here.
      if (auto* db_error = std::get_if<db::DbError>(&fresh.error())) {
        return db_fail(std::move(*db_error));
      }
      return std::unexpected(on_api_error(std::get<ClientError>(fresh.error()), cycle));
    }
    if (*fresh) {
      auto revision = mirror_column(db_, "SELECT revision FROM remote WHERE node_id=?1", kind.node);
      if (!revision) return db_fail(std::move(revision.error()));
      // A folder gone from the server is not deleted again.
      if (!*revision) {
        if (auto done = db_.execute(db::kOpDeleteSql, op.id); !done) return db_fail(done.error());
        return {};
      }
      auto filled = mirror_has_children(db_, kind.node);
      if (!filled) return db_fail(std::move(filled.error()));
      // Either sign of change drops the entry with nothing sent: a revision other than the one
      // planned on, or a child in the mirror. The node stays in the base.
      if (**revision != kind.if_match.text() || *filled) {
        if (auto done = db_.execute(db::kOpDeleteSql, op.id); !done) return db_fail(done.error());
        return item_fail();
      }
      recursive = true;
    }
  }

  auto sent = api_->trash_node({.node = kind.node,
                                .if_match = kind.if_match,
                                .operation = kind.operation,
                                .recursive = recursive},
                               op.key);
  if (sent) {
    crash_point(kCrashAnswered);
    if (auto done = forget_trashed(db_, kind.node, op.id); !done) return db_fail(done.error());
    cycle.base.erase(kind.node);
    cycle.remote.erase(kind.node);
    // One case is left uncounted: a folder sent as recursive while mass_protection is set. The
    // count is written after the transaction above, so if it fails the trash is already recorded
    // and its entry gone.
    if (!(recursive && config_.mass_protection)) {
      if (auto done = record_recent(); !done) return std::unexpected(Fail::Db{done.error()});
    }
    return {};
  }

  ClientError& error = sent.error();
  const std::optional<ErrorCode> code = api_code(error);
  // The node is already gone, which is what the entry wanted, so this counts as success.
  if (code == ErrorCode::kNotFound) {
    if (auto done = db_.execute(db::kOpDeleteSql, op.id); !done) return db_fail(done.error());
    return {};
  }
  if (code == ErrorCode::kWorkspaceRoleForbidden) {
    if (auto done = db_.execute(db::kOpDeleteSql, op.id); !done) return db_fail(done.error());
    if (auto denied = deny_trash(kind.node, std::nullopt, cycle); !denied) {
      return std::unexpected(Fail::Db{denied.error()});
    }
    return item_fail();
  }
  if (code == ErrorCode::kFolderNotEmpty) {
    // Not yet: something is in the folder that this client has not seen. The
    // node stays known, and the next cycle plans again on a full listing.
    if (auto done = db_.execute(db::kOpDeleteSql, op.id); !done) return db_fail(done.error());
    if (auto done = db_.meta_delete(db::kMetaCursor); !done) return db_fail(done.error());
    return item_fail();
  }
  if (code == ErrorCode::kInvalidRequest) {
    const auto path = base_path_of(cycle.base, kind.node, root);
    if (auto done = forget_with_entry(db_, kind.node, op.id); !done) return db_fail(done.error());
    cycle.base.erase(kind.node);
    cycle.matched.forget(kind.node);
    if (path) {
      const std::string text = path->as_string();
      emit_once(
          fmt::format("tr:{}:{}", protocol::display_name(*code), text),
          EngineEvent::ItemError{.path = text, .error = events::ItemErrorCode::Server{*code}});
    }
    return item_fail();
  }
  return std::unexpected(op_failed(op.id, RelPath(), std::move(error), cycle));
}

// The deletion is stamped with the monotonic clock, so a change of the system time does not shift
// it.
EngineResult<void> Engine::record_recent() {
  if (auto done =
          model::recent_insert(db_, clock_->monotonic_ms(), model::MassCategory::kDeleteUpload);
      !done) {
    return std::unexpected(EngineError(std::move(done.error())));
  }
  return {};
}

}  // namespace corvessa::engine::exec
