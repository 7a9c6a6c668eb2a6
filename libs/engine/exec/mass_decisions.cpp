// The user's answers to the mass changes the gate holds.
#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/db/meta.h"
#include "engine/exec/base_path.h"
#include "engine/exec/engine.h"
#include "engine/exec/mass_change.h"
#include "engine/model/base_row.h"
#include "engine/model/held.h"
#include "engine/model/mass.h"
#include "engine/model/remote_row.h"
#include "engine/scan.h"

namespace corvessa::engine::exec {
namespace {

using model::MassCategory;
using model::MassRecord;
using model::MassState;

// Stored with each held path as the reason for the hold.
constexpr std::string_view kMassRejected = "mass_rejected";

}  // namespace

// Builds the list from stored records that still await an answer. It changes nothing in the
// database, so it can be called repeatedly.
EngineResult<std::vector<MassChangeInfo>> Engine::pending_mass_changes() {
  auto records = model::mass_load(db_);
  if (!records) return std::unexpected(std::move(records.error()));
  std::erase_if(*records, [](const MassRecord& r) { return r.state != MassState::kPending; });
  std::uint64_t synced_files = 0;
  // The base table is loaded only if a local deletion is pending, since whole_folder is the one
  // field that needs the number of synchronised files.
  if (std::ranges::any_of(*records, [](const MassRecord& r) {
        return r.category == MassCategory::kDeleteUpload;
      })) {
    auto base = model::base_load(db_);
    if (!base) return std::unexpected(std::move(base.error()));
    // Adds one for each row that is not a folder, as a true comparison counts as 1.
    for (const auto& [id, row] : *base) synced_files += row.kind != protocol::NodeKind::kFolder;
  }
  std::vector<MassChangeInfo> infos;
  for (MassRecord& record : *records) {
    // Counted before the sample is moved into the result, which leaves the record's own list
    // unusable.
    const std::uint64_t count = mass_file_count(record.sample);
    // For whole_folder, 3 deleted files out of 3 synchronised give true and 3 out of 4 give false.
    // The check for zero keeps a change that names only folders from being flagged when no file is
    // synchronised, where 0 >= 0 would hold.
    infos.push_back({
        .id = std::move(record.id),
        .paths = std::move(record.sample),
        .shared_folders = std::move(record.shared),
        .count = count,
        .kind = mass_kind(record.category),
        .direction = mass_direction(record.category),
        .whole_folder =
            record.category == MassCategory::kDeleteUpload && count != 0 && count >= synced_files,
    });
  }
  return infos;
}

// Accepting marks the record as approved and keeps it. Rejecting adjusts holds and base rows item
// by item, then deletes the record. Either way the decision is reported to the server afterwards.
EngineResult<void> Engine::resolve_mass_change(std::string_view id, bool accept) {
  auto records = model::mass_load(db_);
  if (!records) return std::unexpected(std::move(records.error()));
  const auto found =
      std::ranges::find_if(*records, [&](const MassRecord& r) { return r.id == id; });
  // An unknown id or a change already answered counts as success and sends no report, so answering
  // twice does no harm.
  if (found == records->end() || found->state != MassState::kPending) return {};
  // Refers to the loaded copy, so its fields remain available for the report after the stored row
  // has been deleted.
  MassRecord& record = *found;

  if (accept) {
    record.state = MassState::kApproved;
    if (auto stored = model::mass_upsert(db_, record); !stored) {
      return std::unexpected(std::move(stored.error()));
    }
  } else {
    auto base = model::base_load(db_);
    if (!base) return std::unexpected(std::move(base.error()));
    auto root = db_.meta_get(db::kMetaRootId);
    if (!root) return std::unexpected(std::move(root.error()));
    const protocol::NodeId root_id(root->value_or(""));
    // Paths are worked out once from the loaded base, before the loop deletes rows from the
    // database. A node whose path cannot be built is absent here and so gets no hold.
    std::unordered_map<std::string, platform::RelPath> paths;
    for (const auto& [node, row] : *base) {
      if (auto path = base_path_of(*base, node, root_id))
        paths.emplace(node.text(), std::move(*path));
    }
    auto remote = model::remote_load(db_);
    if (!remote) return std::unexpected(std::move(remote.error()));

    // Holding the path keeps the planner from deleting or overwriting the
    // local file while it keeps this content.
    const auto hold = [&](const platform::RelPath& path) -> EngineResult<void> {
      // Stays empty if the file cannot be read; the path is still held, but without a content
      // hash.
      std::optional<protocol::ContentHash> hash;
      if (auto hashed = scan::hash_file(*fs_, path)) hash = hashed->hash;
      return model::held_set(db_, path.as_string(), hash, kMassRejected);
    };
    for (const std::string& item : record.items) {
      const protocol::NodeId node(item);
      const auto path = paths.find(item);
      switch (record.category) {
        case MassCategory::kModifyUpload:
        case MassCategory::kModifyDownload:
          // Rejected edits are held in both directions and keep their base row, since the item
          // still exists on both sides.
          if (path != paths.end()) {
            if (auto held = hold(path->second); !held) return held;
          }
          break;
        case MassCategory::kDeleteUpload:
          // The file is already gone locally, so there is no content to hold; only the record that
          // ties the node to this folder is dropped.
          if (auto deleted = model::base_delete(db_, node); !deleted) {
            return std::unexpected(std::move(deleted.error()));
          }
          break;
        case MassCategory::kDeleteDownload:
          // A hold is set only while the stored server rows still contain the node. Otherwise just
          // the base row goes, and the local file stays without a record, much as local_delete
          // leaves an edited file.
          if (path != paths.end() && remote->contains(node)) {
            if (auto held = hold(path->second); !held) return held;
          }
          if (auto deleted = model::base_delete(db_, node); !deleted) {
            return std::unexpected(std::move(deleted.error()));
          }
          break;
      }
    }
    // Deleted last, so an error on an earlier item returns with the change still pending and it
    // can be answered again.
    if (auto deleted = model::mass_delete(db_, record.id); !deleted) {
      return std::unexpected(std::move(deleted.error()));
    }
  }

  (void)api_->report_mass_change({
      .report_id = record.id,
      .kind = mass_kind(record.category),
      .direction = mass_direction(record.category),
      .count = record.items.size(),
      .window_s = config_.mass_window_ms / 1000,
      .sample_paths = {record.sample.begin(),
                       record.sample.begin() + std::min(record.sample.size(), kSampleLimit)},
      .decision = accept ? protocol::MassChangeDecision::kConfirmed
                         : protocol::MassChangeDecision::kRejected,
  });
  // The result of the report is ignored, because the decision is already stored. The report counts
  // all items but sends at most kSampleLimit paths: a sample of 35 is cut to 20.
  return {};
}

}  // namespace corvessa::engine::exec
