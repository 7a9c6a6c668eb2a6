// Frees local copies that equal what the server holds; anything the user
// changed is moved aside or left in place, never deleted.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/db/meta.h"
#include "engine/exec/base_path.h"
#include "engine/exec/crash_point.h"
#include "engine/exec/engine.h"
#include "engine/model/base_row.h"
#include "engine/model/remote_row.h"
#include "engine/scan.h"

namespace corvessa::engine::exec {
namespace {

using platform::RelPath;
using protocol::NodeId;

struct Candidate {
  NodeId node;
  RelPath path;
  model::BaseRow row;
};

bool is_folder(const model::BaseRow& row) { return row.kind == protocol::NodeKind::kFolder; }

// Files before folders, deeper paths first, so that folders come after
// what they hold.
void order_candidates(std::vector<Candidate>& candidates) {
  // A path's component count stands for its depth: docs/a/x.txt has 3, docs/a has 2 and docs has
  // 1, so the file x.txt comes first, then the folder docs/a, then docs. The sort is stable, so
  // files of equal depth keep the order of the node set they came from.
  std::ranges::stable_sort(candidates, [](const Candidate& a, const Candidate& b) {
    if (is_folder(a.row) != is_folder(b.row)) return !is_folder(a.row);
    return a.path.components().size() > b.path.components().size();
  });
}

}  // namespace

// Failure is told only by the growth of left: callers compare its size before and after to learn
// whether the path was moved. The base row is not touched here, so a caller that wants it gone has
// to retire it.
void Engine::set_aside_evicted(const RelPath& path, std::vector<RelPath>& left) {
  auto aside = fs_->move_aside(path);
  if (!aside) {
    left.push_back(path);
    return;
  }
  emit(
      events::EngineEvent::SelectiveSetAside{.path = path.as_string(), .aside = std::move(*aside)});
}

std::expected<std::vector<RelPath>, Fail> Engine::evict(
    model::BaseMap& base, const model::RemoteMap& remote, const NodeId& root,
    const std::set<NodeId>& nodes, const std::set<NodeId>* journal_nodes,
    const std::set<std::string>* journal_paths, bool set_aside, std::size_t budget) {
  using Failed = std::unexpected<Fail>;
  const auto db_fail = [](db::DbError error) { return Failed(Fail::Db{std::move(error)}); };

  // Children left in the base rows, by folder: a folder goes only once empty.
  std::unordered_map<NodeId, std::size_t> children;
  // The count takes in rows outside nodes too, so a folder with a recorded child that is not being
  // evicted never reaches zero.
  for (const auto& [node, row] : base) ++children[row.parent_id];
  // Works on memory only. The parent's count goes down before the erase, because the parent id is
  // read from the row being erased.
  const auto forget = [&](const NodeId& node) {
    const auto row = base.find(node);
    if (row == base.end()) return;
    if (auto count = children.find(row->second.parent_id); count != children.end()) {
      --count->second;
    }
    base.erase(row);
  };
  // The database goes first: if the delete fails, the map and the counts still agree with what is
  // stored.
  const auto retire = [&](const NodeId& node) -> EngineResult<void> {
    if (auto deleted = model::base_delete(db_, node); !deleted) return deleted;
    forget(node);
    return {};
  };
  const auto in_journal = [&](const RelPath& path) {
    return journal_paths && journal_paths->contains(path.as_string());
  };

  std::vector<Candidate> candidates;
  // The paths are worked out before the eviction loop starts, since that loop erases rows from
  // base. A node without a row has nothing to evict and is passed over.
  for (const NodeId& node : nodes) {
    const auto row = base.find(node);
    if (row == base.end()) continue;
    auto path = base_path_of(base, node, root);
    if (!path || path->is_root()) {
      // Without a path below the root there is no local copy to look for, so only the row goes and
      // the disk is not touched.
      if (auto retired = retire(node); !retired) return db_fail(std::move(retired.error().db));
      continue;
    }
    // The row is copied because forget erases the map's own while the candidate is still in use.
    candidates.push_back({node, std::move(*path), row->second});
  }
  order_candidates(candidates);

  std::vector<RelPath> left;
  // Counts files handed to the hasher, whether or not they are deleted afterwards.
  std::size_t used = 0;
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  // A changed copy, or one whose kind changed: the user keeps it.
  const auto keep_copy = [&](const Candidate& c) -> EngineResult<void> {
    if (!set_aside) {
      evict_skip_.insert(c.node);
      return {};
    }
    const std::size_t before = left.size();
    set_aside_evicted(c.path, left);
    if (left.size() != before) return {};
    return retire(c.node);
  };

  for (const Candidate& c : candidates) {
    if ((journal_nodes && journal_nodes->contains(c.node)) || in_journal(c.path)) {
      left.push_back(c.path);
      continue;
    }
    const auto meta = fs_->metadata(c.path);
    // An error does not tell whether the copy exists, so the row stays. Only a successful answer
    // that nothing is there retires it, a few lines down.
    if (!meta) {
      left.push_back(c.path);
      continue;
    }
    if (!*meta) {
      if (auto retired = retire(c.node); !retired) return db_fail(std::move(retired.error().db));
      continue;
    }

    if (is_folder(c.row)) {
      const auto count = children.find(c.node);
      bool stays = count != children.end() && count->second > 0;
      // The disk is looked at only when no recorded child remains, so what the listing shows has
      // no base row under this folder.
      if (!stays) {
        for (const platform::DirEntry& entry :
             fs_->read_dir(c.path).value_or(std::vector<platform::DirEntry>{})) {
          const RelPath child = c.path.join(entry.name);
          if (in_journal(child)) {
            stays = true;
          } else if (rules_->is_ignored(entry.name)) {
            // An ignored entry would keep the folder from being empty, so it goes to the trash; if
            // that fails, the folder stays.
            if (!fs_->move_to_trash(child)) stays = true;
          } else if (set_aside) {
            const std::size_t before = left.size();
            set_aside_evicted(child, left);
            if (left.size() != before) stays = true;
          } else {
            stays = true;
          }
        }
      }
      // Retiring the folder lowers its parent's count, so a chain can go in one pass: with
      // docs/a/x.txt the only file, deleting it brings docs/a to 0, and removing docs/a brings
      // docs to 0.
      if (!stays && fs_->remove_dir(c.path)) {
        if (auto retired = retire(c.node); !retired) return db_fail(std::move(retired.error().db));
        continue;
      }
      if (set_aside) {
        left.push_back(c.path);
      } else {
        evict_skip_.insert(c.node);
      }
      continue;
    }

    // The row is a file's but a folder stands at its path, so there is nothing to hash and it is
    // treated as a changed copy.
    if ((*meta)->kind == platform::FsKind::kDir) {
      if (auto kept = keep_copy(c); !kept) return db_fail(std::move(kept.error().db));
      continue;
    }
    // With a budget of 2 and three files to hash, the third goes to left unread. The checks above
    // cost no budget, so folders and vanished copies are handled even when it is spent.
    if (used == budget) {
      left.push_back(c.path);
      continue;
    }
    ++used;
    const auto hashed = scan::hash_file(*fs_, c.path);
    // A file that changed while being read is left for another pass. Other hash errors fall
    // through with no hash, which makes unchanged false and keeps the copy.
    if (!hashed && hashed.error().get_if<scan::HashError::Changed>()) {
      left.push_back(c.path);
      continue;
    }
    const auto server = remote.find(c.node);
    // Three hashes must agree: the base row's, the disk's and the server's. If row and disk both
    // hold A but the server holds B, or no longer lists the node, the copy is kept.
    const bool unchanged = hashed && c.row.sha256 == hashed->hash && server != remote.end() &&
                           server->second.sha256 == hashed->hash;
    if (!unchanged) {
      if (auto kept = keep_copy(c); !kept) return db_fail(std::move(kept.error().db));
      continue;
    }

    // A last look: an edit landing after the hash would go with the file.
    if (const auto last = fs_->metadata(c.path); !last || !*last || !(**last == hashed->meta)) {
      left.push_back(c.path);
      continue;
    }
    // The marker lets the next cycle retire the rows should the process end
    // between the deletion and the transaction.
    if (auto marked = db_.execute(db::kMetaSetSql, db::kMetaEvicting, c.node.text()); !marked) {
      return db_fail(std::move(marked.error()));
    }
    // The flag is lifted so that it cannot block the deletion, and put back below if the file
    // could not be removed.
    if (c.row.read_only) (void)fs_->set_readonly(c.path, false);
    if (!fs_->remove_file(c.path)) {
      if (c.row.read_only) (void)fs_->set_readonly(c.path, true);
      // The file is still there, so the marker must go too, or it would announce a deletion that
      // did not happen.
      if (auto cleared = db_.execute(db::kMetaDelSql, db::kMetaEvicting); !cleared) {
        return db_fail(std::move(cleared.error()));
      }
      left.push_back(c.path);
      continue;
    }
    crash_point(kCrashEvicted);
    // Both rows and the marker go in one transaction, so the marker cannot vanish while the rows
    // remain. The map and counts follow only after the commit.
    auto retired = db_.tx([&](db::Db& tx) -> std::expected<void, db::DbError> {
      if (auto done = tx.execute("DELETE FROM base WHERE node_id=?1", c.node.text()); !done) {
        return done;
      }
      if (auto done = tx.execute("DELETE FROM content WHERE node_id=?1", c.node.text()); !done) {
        return done;
      }
      return tx.execute(db::kMetaDelSql, db::kMetaEvicting);
    });
    if (!retired) return db_fail(std::move(retired.error()));
    forget(c.node);
    ++files;
    bytes += c.row.size;
  }

  if (files > 0) emit(events::EngineEvent::SpaceFreed{.files = files, .bytes = bytes});
  return left;
}

// True means that nothing is left to evict apart from the nodes in evict_skip_. False means that
// the step could not run or that another one is needed.
EngineResult<bool> Engine::evict_all_step(std::size_t budget) {
  auto paused = db_.meta_get(db::kMetaGuardPaused);
  if (!paused) return std::unexpected(std::move(paused.error()));
  if (*paused) return false;
  // On an empty mount point every copy would look gone already.
  if (!root_present()) return false;
  auto root = db_.meta_get(db::kMetaRootId);
  if (!root) return std::unexpected(std::move(root.error()));
  // Without the root no local path is known, and a row retired for lack of
  // one would leave its file behind as a new local item.
  if (!*root) return false;
  auto remote = model::remote_load(db_);
  if (!remote) return std::unexpected(std::move(remote.error()));
  auto base = model::base_load(db_);
  if (!base) return std::unexpected(std::move(base.error()));

  std::set<NodeId> nodes;
  for (const auto& [node, row] : *base) {
    if (!evict_skip_.contains(node)) nodes.insert(node);
  }
  if (nodes.empty()) return true;
  auto left = evict(*base, *remote, NodeId(std::move(**root)), nodes, nullptr, nullptr,
                    /*set_aside=*/false, budget);
  if (!left) {
    if (const auto* failed = left.error().get_if<Fail::Db>()) return std::unexpected(failed->error);
    return false;
  }
  // evict erased the finished rows from this same map, so what remains is either skipped or still
  // to be done. Both tests must hold, since a pass can end with paths in left.
  return left->empty() && std::ranges::all_of(*base, [&](const auto& entry) {
           return evict_skip_.contains(entry.first);
         });
}

}  // namespace corvessa::engine::exec
