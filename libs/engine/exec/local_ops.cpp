// The local moves and deletions of a plan. None overwrites an item, and none
// removes content other than what the plan saw.
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/unicode.h"
#include "engine/exec/base_path.h"
#include "engine/exec/engine.h"
#include "engine/model/base_row.h"
#include "engine/model/recent.h"
#include "engine/plan/hex_id.h"
#include "engine/scan.h"

namespace corvessa::engine::exec {
namespace {

using events::EngineEvent;
using platform::FsErrorKind;
using platform::RelPath;

constexpr std::string_view kMoveTempPrefix = ".~sync-mv-";


// Names that never keep a folder alive.
bool is_junk(std::string_view name) {
  // Entries must be lower case, because the name is lowered before the comparison: "Thumbs.db"
  // becomes "thumbs.db" and matches.
  constexpr std::array<std::string_view, 4> kJunk{"desktop.ini", "ehthumbs.db", "thumbs.db",
                                                  ".ds_store"};
  return name.starts_with("._") ||
         std::ranges::find(kJunk, base::unicode::to_lower(name)) != kJunk.end();
}

// Compares identity, kind, read-only flag, time and size, so a replacement file of equal size
// still differs by its file_id. It says nothing about content; local_delete pairs it with a hash
// taken just before.
bool same_file(const platform::FsMeta& a, const platform::FsMeta& b) {
  return a.kind == b.kind && a.readonly == b.readonly && a.file_id == b.file_id &&
         a.mtime_ns == b.mtime_ns && a.size == b.size;
}

}  // namespace

// Renames without replacing, then brings the base row, the cycle's matched paths and the event
// into line with where the file really ended up. item_fail marks a move that has to wait and
// raises no ItemError, while fs_fail is for file system errors that are reported.
Outcome Engine::local_move(const plan::Action::LocalMove& action, Cycle& cycle) {
  if (const auto parent = action.to.parent(); parent && !parent->is_root()) {
    auto meta = fs_->metadata(*parent);
    if (!meta || !*meta || (*meta)->kind != platform::FsKind::kDir) return item_fail();
  }
  // Everything after the rename uses final_path, not action.to, since the file may have been
  // parked under a temporary name.
  RelPath final_path = action.to;
  if (auto moved = fs_->rename_noreplace(action.from, action.to); !moved) {
    switch (moved.error().kind) {
      case FsErrorKind::kNotFound:
        return item_fail();
      case FsErrorKind::kAlreadyExists: {
        // Waits unless the occupant is itself moved away by this plan.
        const scan::PathKey key = scan::path_key(*rules_, action.to);
        // The first such path in path order.
        std::optional<std::pair<RelPath, protocol::NodeId>> occupant;
        // Compares path keys rather than raw paths, so an occupant that the rules treat as the
        // same place is found even if it is spelled differently.
        cycle.matched.for_each([&](const RelPath& path, const protocol::NodeId& node) {
          if ((!occupant || path < occupant->first) && scan::path_key(*rules_, path) == key) {
            occupant.emplace(path, node);
          }
        });
        // An occupant that is unknown, is this very node, or is not in cycle.moved gives no
        // prospect of the place becoming free, so the move waits and the source stays where it
        // was.
        if (!occupant || occupant->second == action.node ||
            !cycle.moved.contains(occupant->second)) {
          return item_fail();
        }
        RelPath parked =
            action.to.with_name(std::string(kMoveTempPrefix) + plan::hex_id(action.node.text()));
        // Still a rename that does not replace: a file already under the temporary name is left
        // alone and the failure is reported.
        if (auto again = fs_->rename_noreplace(action.from, parked); !again) {
          return std::unexpected(fs_fail(action.from, again.error().kind));
        }
        final_path = std::move(parked);
        break;
      }
      default:
        return std::unexpected(fs_fail(action.from, moved.error().kind));
    }
  }

  // A node without a base row is still moved on disk and in matched; there is just no record to
  // update.
  if (const auto known = cycle.base.find(action.node); known != cycle.base.end()) {
    model::BaseRow row = known->second;
    row.parent_id = action.new_parent;
    row.name = action.new_name;
    // The row holds the server's name and the name on disk separately. For a parked file they
    // differ: name is "b.txt" while local_name carries the temporary prefix.
    row.local_name = last_name(final_path);
    // The newer revision is taken only if the server's content equals the recorded one. With
    // different content the old revision stays, so the row does not claim content that this move
    // did not fetch.
    if (const auto remote = cycle.remote.find(action.node);
        remote != cycle.remote.end() && remote->second.sha256 == row.sha256) {
      row.revision = remote->second.revision;
    }
    // The database comes first; the copy in the cycle changes only once the row is stored, so a
    // failed write leaves cycle.base as it was.
    if (auto stored = model::base_upsert(db_, row); !stored) return db_fail(stored.error());
    known->second = std::move(row);
  }
  cycle.matched.erase(action.from);
  cycle.matched.insert_or_assign(final_path, action.node);
  emit(EngineEvent::ItemSynced{.path = final_path.as_string(),
                               .direction = protocol::ChangeDirection::kDownload,
                               .action = events::SyncAction::kMoved});
  return {};
}

// Hashes the file first and deletes only content equal to action.expected. The base row goes after
// the file, so a failed removal leaves the record in place.
Outcome Engine::local_delete(const plan::Action::LocalDelete& action, Cycle& cycle) {
  auto hashed = scan::hash_file(*fs_, action.path);
  if (!hashed) {
    if (const auto* fs = hashed.error().get_if<scan::HashError::Fs>()) {
      return std::unexpected(fs_fail(action.path, fs->error.kind));
    }
    return item_fail();
  }
  if (hashed->hash != action.expected) {
    // Edited after the server deleted it: the user's version is uploaded
    // as a new file instead.
    if (auto done = db_.execute("DELETE FROM base WHERE node_id=?1", action.node.text()); !done) {
      return db_fail(done.error());
    }
    if (auto done = db_.execute("DELETE FROM content WHERE node_id=?1", action.node.text());
        !done) {
      return db_fail(done.error());
    }
    cycle.base.erase(action.node);
    return {};
  }
  // Metadata is read again because the file can change between hashing and removal. If it cannot
  // be read, or differs from what the hash saw, the file counts as changed.
  auto now_meta = fs_->metadata(action.path);
  const bool unchanged = now_meta && *now_meta && same_file(**now_meta, hashed->meta);
  // Counted only after the hash has matched, so a file kept because of an edit adds nothing to the
  // recent deletions. It is written before the removal, so no file is removed without having been
  // counted.
  if (auto done =
          model::recent_insert(db_, clock_->monotonic_ms(), model::MassCategory::kDeleteDownload);
      !done) {
    return db_fail(done.error());
  }
  std::expected<void, platform::FsError> removed;
  // Permanent removal needs both the setting and an unchanged file; otherwise the file goes to the
  // trash, where a late edit can be recovered. The read-only flag is cleared first, and its result
  // is ignored because remove_file decides the outcome.
  if (config_.delete_unchanged_outright && unchanged) {
    (void)fs_->set_readonly(action.path, false);
    removed = fs_->remove_file(action.path);
  } else {
    removed = fs_->move_to_trash(action.path);
  }
  if (!removed) return std::unexpected(fs_fail(action.path, removed.error().kind));
  if (auto done = model::base_delete(db_, action.node); !done) return db_fail(done.error());
  cycle.base.erase(action.node);
  const std::string text = action.path.as_string();
  if (!unchanged) emit(EngineEvent::ModifiedWhileRemoved{.path = text});
  emit(EngineEvent::ItemSynced{.path = text,
                               .direction = protocol::ChangeDirection::kDownload,
                               .action = events::SyncAction::kDeleted});
  return {};
}

// Tries a plain removal first and looks inside only when the folder is not empty. Junk is trashed
// and the removal retried, ignored content keeps the folder but drops its record, and anything
// else leaves the error standing.
Outcome Engine::local_rmdir(const plan::Action::LocalRmdir& action, Cycle& cycle) {
  if (auto done =
          model::recent_insert(db_, clock_->monotonic_ms(), model::MassCategory::kDeleteDownload);
      !done) {
    return db_fail(done.error());
  }
  auto removed = fs_->remove_dir(action.path);
  if (!removed && removed.error().kind == FsErrorKind::kDirNotEmpty) {
    if (auto entries = fs_->read_dir(action.path)) {
      const auto junk = [](const platform::DirEntry& entry) { return is_junk(entry.name); };
      const auto ignored = [&](const platform::DirEntry& entry) {
        return rules_->is_ignored(entry.name);
      };
      // Every entry has to be junk before one is trashed, so "Thumbs.db" beside "lettera.txt"
      // stays too. A folder emptied since the first try also passes this test and is simply
      // removed again.
      if (std::ranges::all_of(*entries, junk)) {
        // Failures here are ignored because the second remove_dir reports a folder that is still
        // not empty.
        for (const auto& entry : *entries) (void)fs_->move_to_trash(action.path.join(entry.name));
        removed = fs_->remove_dir(action.path);
      } else if (std::ranges::all_of(*entries, ignored)) {
        // Left on disk; only the record of the folder goes.
        removed = {};
      }
    }
  }
  if (!removed) return std::unexpected(fs_fail(action.path, removed.error().kind));
  if (auto done = model::base_delete(db_, action.node); !done) return db_fail(done.error());
  cycle.base.erase(action.node);
  return {};
}

}  // namespace corvessa::engine::exec
