// Conflict copies: the local version of an item in conflict is renamed to a
// free name beside it, so that the server's version can take its place.
#include <algorithm>
#include <string>
#include <unordered_set>
#include <utility>

#include "engine/db/meta.h"
#include "engine/exec/engine.h"
#include "engine/model/base_row.h"
#include "engine/model/held.h"
#include "engine/naming.h"
#include "engine/scan.h"
#include "protocol/names.h"

namespace corvessa::engine::exec {
namespace {

using events::EngineEvent;
using platform::RelPath;

// Copies of one content within this time stop being made.
constexpr std::uint64_t kConflictWindowMs = 600'000;
// Two copies may be made within the window; the next attempt is refused.
constexpr std::uint32_t kMaxCopiesInWindow = 2;
constexpr std::string_view kMoveTempPrefix = ".~sync-mv-";


}  // namespace

// Runs in a fixed order: the brake, then the base row, then the rename, then the hold, then the
// event. Each failure returns at once, so later steps can rely on the earlier ones having
// succeeded.
Outcome Engine::exec_conflict_copy(const plan::Action::ConflictCopy& action, Cycle& cycle) {
  const std::string text = action.path.as_string();
  // A path gets one attempt per cycle; it is entered before anything else, so a failed attempt
  // also blocks a second.
  if (!cycle.conflict_paths.insert(text).second) return item_fail();

  // The brake: no third copy of the same content within the window.
  const std::uint64_t now = clock_->monotonic_ms();
  auto& history = conflict_history_[text];
  // An entry stamped later than now counts as age 0 instead of wrapping to a huge unsigned value.
  // One made at 100,000 ms is kept at 699,999 and dropped at 700,000.
  std::erase_if(history, [&](const auto& entry) {
    return (now > entry.first ? now - entry.first : 0) >= kConflictWindowMs;
  });
  // Stays empty for a folder and for a file that cannot be hashed; such a file matches only
  // earlier entries that are empty too.
  std::optional<protocol::ContentHash> content;
  if (!action.is_dir) {
    if (auto hashed = scan::hash_file(*fs_, action.path)) content = hashed->hash;
  }
  // A folder has no hash to compare, so each recent entry for its path counts.
  const auto copies = static_cast<std::uint32_t>(std::ranges::count_if(
      history, [&](const auto& entry) { return action.is_dir || entry.second == content; }));
  if (copies >= kMaxCopiesInWindow) {
    emit_once("cc:" + text,
              EngineEvent::ItemError{.path = text,
                                     .error = events::ItemErrorCode::RepeatedConflict{copies}});
    return item_fail();
  }
  // Recorded before the rename, so an attempt that fails further on still counts. A refused one is
  // not recorded, so the brake lets go as old entries age out.
  history.emplace_back(now, content);

  // The database goes first: if it fails, the cycle's maps still agree with it.
  if (action.node) {
    if (auto done = model::base_delete(db_, *action.node); !done) return db_fail(done.error());
    cycle.base.erase(*action.node);
    cycle.matched.forget(*action.node);
  }
  RelPath source = action.path;
  // An item still under a temporary move name would give a meaningless copy name, so the rescue
  // label stands in. Only the new name is affected; the rename still starts from the action's
  // path.
  if (const std::string name = action.path.is_root() ? "" : action.path.components().back();
      name.size() >= 10 && name.starts_with(kMoveTempPrefix)) {
    source = action.path.with_name(config_.rescued_label);
  }

  // Without the right to write, no copy is left beside the original; the item is moved aside and
  // its new place reported.
  if (!config_.can_write) {
    auto aside = fs_->move_aside(action.path);
    if (!aside) return std::unexpected(fs_fail(action.path, aside.error().kind));
    (void)model::held_delete(db_, text);
    emit(EngineEvent::LocalCopySetAside{.path = text, .aside = std::move(*aside)});
    return {};
  }

  const RelPath target = conflict_name_cx(cycle, source, action.is_dir);
  // Only a lock stops here; any other failure is left for the rename to run into.
  if (auto writable = fs_->set_readonly(action.path, false);
      !writable && writable.error().kind == platform::FsErrorKind::kLocked) {
    emit(EngineEvent::Locked{.path = text});
    return item_fail();
  }
  // The target was free when chosen, but may have been taken since; the rename must not replace
  // what is there.
  if (auto renamed = fs_->rename_noreplace(action.path, target); !renamed) {
    return std::unexpected(fs_fail(action.path, renamed.error().kind));
  }
  const std::string copy = target.as_string();
  auto held = model::held_load(db_);
  if (!held) return db_fail(std::move(held.error()));
  if (const auto known = held->find(text); known != held->end()) {
    // The hold follows the content to its new name. One transaction covers both steps, so a
    // failure cannot leave the hold lost or recorded under both paths.
    auto moved = db_.tx([&](db::Db& tx) -> std::expected<void, db::DbError> {
      if (auto done = tx.execute("DELETE FROM held WHERE path=?1", text); !done) return done;
      return model::held_set(tx, copy, known->second.sha256, known->second.reason);
    });
    if (!moved) return db_fail(std::move(moved.error()));
  }
  if (action.readonly) {
    emit(EngineEvent::ReadOnlyViolation{
        .path = text, .reason = *action.readonly, .conflict_copy = copy});
  } else {
    emit(EngineEvent::Conflict{.path = text, .conflict_copy = copy});
  }
  return {};
}

// Picks a name free both on disk and among the server's children of the same folder, so that the
// copy does not run into a server item not yet present locally.
RelPath Engine::conflict_name_cx(const Cycle& cycle, const RelPath& path, bool is_dir) {
  std::optional<protocol::NodeId> parent;
  if (const auto folder = path.parent()) {
    if (folder->is_root()) {
      // The root's id comes from the stored metadata, other folders' from this cycle's matches. If
      // neither is known, only the disk is consulted.
      if (auto root = db_.meta_get(db::kMetaRootId); root && *root) parent.emplace(**root);
    } else {
      parent = cycle.matched.find(*folder);
    }
  }
  std::unordered_set<std::string> siblings;
  if (parent) {
    for (const auto& [node, row] : cycle.remote) {
      if (row.parent_id == parent) {
        siblings.insert(protocol::collation_key(row.name, config_.fold_names));
      }
    }
  }
  const auto taken = [&](const RelPath& candidate) {
    auto meta = fs_->metadata(candidate);
    // A lookup that fails counts as taken, since the name cannot be shown to be free.
    if (!meta || *meta) return true;
    const std::string name = candidate.is_root() ? "" : candidate.components().back();
    return siblings.contains(protocol::collation_key(name, config_.fold_names));
  };
  return naming::conflict_copy_path(*rules_, config_.conflict_label, fs_->root_len(), path, is_dir,
                                    config_.device_name,
                                    static_cast<std::int64_t>(clock_->wall_unix_s()), taken);
}

// The variant for callers without a cycle: it checks names on disk only and treats the item as a
// file.
RelPath Engine::conflict_name(const RelPath& path) {
  return naming::conflict_copy_path(
      *rules_, config_.conflict_label, fs_->root_len(), path, false, config_.device_name,
      static_cast<std::int64_t>(clock_->wall_unix_s()),
      [&](const RelPath& candidate) { return naming::taken_on_disk(*fs_, candidate); });
}

// Reads the recorded holder before erasing it, so the answer can be had once; a later call finds
// nothing and returns false until a new conflict is recorded.
bool Engine::last_conflict_is_moving(const std::set<protocol::NodeId>& moved) {
  auto holder = db_.meta_get(db::kMetaLastNameConflict);
  (void)db_.execute("DELETE FROM meta WHERE key=?1", db::kMetaLastNameConflict);
  return holder && *holder && moved.contains(protocol::NodeId(**holder));
}

}  // namespace corvessa::engine::exec
