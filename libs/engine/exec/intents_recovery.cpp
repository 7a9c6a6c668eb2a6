// What interrupted downloads leave in the staging folder: set-aside files
// still recorded as intents are finished or put back, and everything that
// is neither a live download nor a recorded set-aside file is cleared out.
#include <set>
#include <string>
#include <utility>

#include "engine/exec/engine.h"
#include "engine/journal.h"
#include "engine/model/remote_row.h"
#include "engine/work_names.h"

namespace corvessa::engine::exec {
namespace {

using platform::FsErrorKind;
using platform::RelPath;

}  // namespace

// Settles each recorded intent in turn and stops at the first failure, which leaves that intent
// and those after it recorded.
Outcome Engine::recover_intents() {
  auto intents = db::intent_load(db_);
  if (!intents) return std::unexpected(Fail::Db{EngineError(std::move(intents.error()))});
  for (const db::Intent& intent : *intents) {
    const RelPath aside = RelPath::parse(intent.aside);
    const auto meta = fs_->metadata(aside);
    // The outer check is a failed query, the inner one a missing file. A missing file needs no
    // work beyond dropping its record.
    if (!meta) return item_fail();
    if (*meta) {
      const auto hashed = scan::hash_file(*fs_, aside);
      if (!hashed) return item_fail();
      // The set-aside file is deleted only if its content still has the expected hash. With
      // another hash, or none recorded, it is put back.
      if (intent.expected && hashed->hash.text() == *intent.expected) {
        (void)fs_->set_readonly(aside, false);
        if (!fs_->remove_file(aside)) return item_fail();
      } else if (!restore_aside(aside, RelPath::parse(intent.original))) {
        return item_fail();
      }
    }
    // The record goes last. If it went first, an interruption would leave an unrecorded file,
    // which cleanup_staging would move under the rescued label instead of its original path.
    if (auto done = db_.execute(db::kIntentDeleteSql, intent.id); !done) {
      return std::unexpected(Fail::Db{EngineError(std::move(done.error()))});
    }
  }
  return {};
}

// Returns where the file ended up: its home, the top level if the home folder is gone, or a
// conflict copy if that place is taken.
std::expected<RelPath, platform::FsError> Engine::restore_aside(const RelPath& aside,
                                                                const RelPath& home) {
  RelPath target = home;
  if (home.components().size() >= 2) {
    const auto parent = fs_->metadata(*home.parent());
    if (!parent || !*parent || (*parent)->kind != platform::FsKind::kDir) {
      // "docs/a.txt" falls back to "a.txt" when "docs" is missing or is no longer a folder.
      target = RelPath({home.components().back()});
    }
  }
  (void)fs_->set_readonly(aside, false);
  auto moved = fs_->rename_noreplace(aside, target);
  if (moved) return target;
  if (moved.error().kind != FsErrorKind::kAlreadyExists) return std::unexpected(moved.error());
  const RelPath copy = conflict_name(target);
  if (auto saved = fs_->rename_noreplace(aside, copy); !saved) {
    return std::unexpected(saved.error());
  }
  emit(
      events::EngineEvent::Conflict{.path = target.as_string(), .conflict_copy = copy.as_string()});
  return copy;
}

// Expects recover_intents' records to be current: the set-aside paths still listed there are left
// alone.
EngineResult<void> Engine::cleanup_staging(const model::RemoteMap& remote) {
  auto intents = db::intent_load(db_);
  if (!intents) return std::unexpected(EngineError(std::move(intents.error())));
  std::set<std::string> protected_paths;
  for (const db::Intent& intent : *intents) protected_paths.insert(intent.aside);

  const RelPath staging({std::string(kStagingName)});
  const auto listing = fs_->read_dir(staging);
  // A staging folder that cannot be listed counts as nothing to clean.
  if (!listing) return {};
  // Only the download names found here are looked for among the mirror's
  // files: the staging folder is nearly always empty, the mirror large.
  std::set<std::string> live;
  for (const platform::DirEntry& entry : *listing) {
    if (entry.name.size() > 2 && entry.name.starts_with("dl-")) live.insert(entry.name);
  }
  if (!live.empty()) {
    std::set<std::string> found;
    for (const auto& [node, row] : remote) {
      if (row.kind != protocol::NodeKind::kFile) continue;
      // The name includes the revision, so a partial download of an outdated revision finds no
      // match and is removed below.
      if (auto name = dl_name(node.text(), row.revision.text()); live.contains(name)) {
        found.insert(std::move(name));
      }
    }
    // From here on `live` holds only names that a file in the mirror still accounts for.
    live = std::move(found);
  }
  for (const platform::DirEntry& entry : *listing) {
    const RelPath path = staging.join(entry.name);
    if (entry.name.size() > 2 && entry.name.starts_with("dl-")) {
      if (!live.contains(entry.name)) (void)fs_->remove_file(path);
      continue;
    }
    // What passes this check is unknown content. It is moved to the top level under the rescued
    // label, or to a conflict copy if that name is taken, rather than deleted.
    if (protected_paths.contains(path.as_string()) || rules_->is_ignored(entry.name)) continue;
    (void)restore_aside(path, RelPath({config_.rescued_label}));
  }
  return {};
}

}  // namespace corvessa::engine::exec
