// The replay of the operation journal at the start of every cycle: entries
// whose answer never arrived are sent again with their own key.
#include <fmt/format.h>

#include <string>
#include <utility>
#include <variant>

#include "engine/db/meta.h"
#include "engine/exec/base_path.h"
#include "engine/exec/engine.h"
#include "engine/journal.h"
#include "engine/model/base_row.h"
#include "engine/model/remote_row.h"

namespace corvessa::engine::exec {
namespace {

using platform::RelPath;


// Entries that do not read back would stop every later load, and with it
// the perimeter; the next refresh and plan see what really is on both sides.
std::expected<std::vector<db::PendingOp>, db::DbError> load_journal(db::Db& db,
                                                                    events::EventSink& sink) {
  // The ids that do not parse are logged and deleted here, so the op_load at the end of replay_ops
  // no longer meets them. A failed delete ends the replay, as the entry would still be in the
  // table.
  auto journal = db::op_load_readable(db);
  if (!journal) return std::unexpected(std::move(journal.error()));
  for (const std::int64_t id : journal->unreadable) {
    sink.log(fmt::format("voce del registro delle operazioni {} illeggibile: eliminata", id));
    if (auto done = db.execute(db::kOpDeleteSql, id); !done) {
      return std::unexpected(std::move(done.error()));
    }
  }
  return std::move(journal->ops);
}

// Moves and trashes name a node; folder creations and uploads are known by their local path and
// give nullopt.
std::optional<protocol::NodeId> node_of(const db::OpKind& kind) {
  if (const auto* move = std::get_if<db::OpKind::Move>(&kind.op)) return move->node;
  if (const auto* trash = std::get_if<db::OpKind::Trash>(&kind.op)) return trash->node;
  return std::nullopt;
}

// Entry 7 gets the key "op:7", the same in every cycle because it comes from the stored id. A node
// without a path in the base map falls back to an empty RelPath; folder creations and uploads use
// the path written in the entry.
FailKey op_fail_key(const db::PendingOp& op, const model::BaseMap& base,
                    const protocol::NodeId& root) {
  FailKey key{.key = fmt::format("op:{}", op.id), .label = db::debug_text(op.kind)};
  key.node = node_of(op.kind);
  if (key.node) {
    key.path = base_path_of(base, *key.node, root).value_or(RelPath());
  } else if (const auto* folder = std::get_if<db::OpKind::CreateFolder>(&op.kind.op)) {
    key.path = RelPath::parse(folder->local_path);
  } else {
    key.path = RelPath::parse(std::get<db::OpKind::Upload>(op.kind.op).local_path);
  }
  return key;
}

// A file that is missing or cannot be looked at counts as changed, as does any difference in size,
// modification time or file id from what the entry recorded. The content is not read.
bool file_changed(const platform::LocalFs& fs, const db::OpKind::Upload& upload) {
  auto meta = fs.metadata(RelPath::parse(upload.local_path));
  if (!meta || !*meta) return true;
  return (*meta)->size != upload.stat.size || (*meta)->mtime_ns != upload.stat.mtime_ns ||
         (*meta)->file_id != upload.stat.file_id;
}

}  // namespace

// Moves the failure record of the action that wrote the entry under the
// entry's own key, so that its back-off goes on across cycles.
void Engine::adopt_failure(const FailKey& key) {
  if (failures_.contains(key.key)) return;
  for (auto it = failures_.begin(); it != failures_.end(); ++it) {
    // Records of other entries are passed over: two entries on the same path or node must not take
    // each other's.
    if (it->first.starts_with("op:")) continue;
    const bool same = it->second.path == key.path || (key.node && it->second.node == key.node);
    if (!same) continue;
    // Moved out before the erase destroys it; the loop must end here, since the erase leaves the
    // iterator invalid. Only the label changes, so next_at comes along.
    ItemFailure record = std::move(it->second);
    failures_.erase(it);
    record.label = key.label;
    failures_.emplace(key.key, std::move(record));
    return;
  }
}

Outcome Engine::replay_ops(Cycle& cycle) {
  auto ops = load_journal(db_, *sink_);
  if (!ops) return db_fail(std::move(ops.error()));
  if (ops->empty()) return {};

  auto root_text = db_.meta_get(db::kMetaRootId);
  if (!root_text) return db_fail(std::move(root_text.error()));
  const protocol::NodeId root(root_text->value_or(""));
  auto base = model::base_load(db_);
  if (!base) return db_fail(std::move(base.error()));
  cycle.base = std::move(*base);
  auto remote = model::remote_load(db_);
  if (!remote) return db_fail(std::move(remote.error()));
  cycle.remote = std::move(*remote);

  // One reading for the whole back-off check: with now at 1000 and next_at at 1500, an entry waits
  // for another cycle even if the clock says 1600 when its turn comes.
  const std::uint64_t now = clock_->monotonic_ms();
  std::set<std::string> seen;
  for (db::PendingOp& op : *ops) {
    const auto* upload = std::get_if<db::OpKind::Upload>(&op.kind.op);
    if (upload) {
      // Read again for each upload, as the entries before it take time and a wait for room may run
      // out midway. A skipped upload stays in the journal and is not counted as postponed.
      const std::uint64_t at = clock_->monotonic_ms();
      if (at < storage_full_until_ms_ || at < space_missing_until_ms_) continue;
    }
    const FailKey key = op_fail_key(op, cycle.base, root);
    seen.insert(key.key);
    adopt_failure(key);
    if (const auto record = failures_.find(key.key);
        record != failures_.end() && now < record->second.next_at) {
      // A new version of the file does not sit out the back-off earned by the old one.
      if (upload && file_changed(*fs_, *upload)) {
        failures_.erase(record);
      } else {
        ++cycle.postponed;
        continue;
      }
    }
    cycle.server_trouble = false;
    const Outcome outcome = run_op(std::move(op), cycle);
    track_item(key, outcome, cycle);
    // The failure of a single item lets the other entries go on; any other failure ends the replay
    // before the records are pruned and the journal sets filled.
    if (!outcome && !outcome.error().is<Fail::Item>()) return outcome;
  }
  std::erase_if(failures_, [&](const auto& entry) {
    return entry.first.starts_with("op:") && !seen.contains(entry.first);
  });
  // Loaded again because the entries were moved into run_op and the table may have changed since.
  // What is still there marks its paths and nodes in the cycle, which forget_excluded and
  // selective_step use to spare items with an open operation.
  auto left = db::op_load(db_);
  if (!left) return db_fail(std::move(left.error()));
  for (const db::PendingOp& op : *left) {
    std::visit(
        [&](const auto& kind) {
          using T = std::decay_t<decltype(kind)>;
          if constexpr (std::is_same_v<T, db::OpKind::CreateFolder>) {
            cycle.journal_paths.insert(kind.local_path);
          } else if constexpr (std::is_same_v<T, db::OpKind::Upload>) {
            cycle.journal_paths.insert(kind.local_path);
            cycle.journal_file_ids.insert(kind.stat.file_id);
            cycle.journal_hashes.insert(kind.sha256);
          } else {
            cycle.journal_nodes.insert(kind.node);
          }
        },
        op.kind.op);
  }
  return {};
}

}  // namespace corvessa::engine::exec
