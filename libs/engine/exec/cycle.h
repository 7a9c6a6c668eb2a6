#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/events.h"
#include "engine/exec/matched_paths.h"
#include "engine/model/base_row.h"
#include "engine/model/remote_row.h"
#include "engine/scan.h"
#include "platform/relpath.h"
#include "protocol/content_hash.h"
#include "protocol/ids.h"

namespace corvessa::engine::exec {

// What a cycle still has to transfer, as the user is shown it while it runs.
struct TransferProgress {
  struct Pending {
    bool upload = false;
    std::uint64_t size = 0;
  };
  std::uint64_t uploads = 0;
  std::uint64_t downloads = 0;
  std::uint64_t bytes_done = 0;
  std::uint64_t bytes_total = 0;
  // The transfers not finished yet, by their failure key.
  std::unordered_map<std::string, Pending> pending;
  // When the last progress event went out, on the engine's monotonic clock.
  std::uint64_t told_at_ms = 0;
};

// The record of one sync cycle, handed to every step that needs it and
// returned to the caller.
struct Cycle {
  // The stop reason when the engine is stopped at the end of the cycle.
  std::optional<events::StopReason> stopped;
  // Actions left after the failing-item filter, plus the held ones.
  std::uint64_t planned = 0;
  std::uint64_t done = 0;
  // The plan's waits, actions dropped for lack of rights, failed items.
  std::uint64_t deferred = 0;
  // Remote files the server is still scanning.
  std::uint64_t scanning = 0;
  // Held back by the upload guard or the mass gate.
  std::uint64_t held = 0;
  // Left for a later cycle by their retry time or by selective sync.
  std::uint64_t postponed = 0;
  bool aborted = false;
  // The remote refresh listed the whole tree.
  bool full_resync = false;
  std::uint32_t network_errors = 0;
  // The last server failure was a transient one.
  bool server_trouble = false;
  // An operation was refused for a full quota.
  bool quota_full_seen = false;
  // An item failed for want of space on the local disk.
  bool disk_full = false;
  // Items that failed without a retry time: the next cycle plans them again.
  std::uint64_t retry_next = 0;
  // The actions run, as `plan_digest` tells plans apart; only for a cycle
  // that completed nothing or left a failure to the next one.
  std::uint64_t plan_digest = 0;
  TransferProgress progress;

  // The perimeter's root folder on the server: the parent of top-level items.
  protocol::NodeId root;
  // The scan's items; actions refer to them by position.
  std::shared_ptr<const std::vector<scan::LocalItem>> items =
      std::make_shared<const std::vector<scan::LocalItem>>();
  model::BaseMap base;
  model::RemoteMap remote;
  MatchedPaths matched;
  std::set<protocol::NodeId> moved;
  // What the operation journal still holds after its replay.
  std::set<protocol::NodeId> journal_nodes;
  std::set<std::string> journal_paths;
  std::set<std::uint64_t> journal_file_ids;
  std::set<protocol::ContentHash> journal_hashes;
  // The paths of the trash actions that run in this cycle.
  std::set<platform::RelPath> trash_paths;
  // Operation ids of this cycle's deletions, by the top of the deleted tree.
  std::map<platform::RelPath, std::string> trash_ops;
  // Tops of deleted trees whose refusal was reported in this cycle.
  std::set<platform::RelPath> trash_denied;
  // Paths set aside as conflict copies in this cycle.
  std::set<std::string> conflict_paths;
};

}  // namespace corvessa::engine::exec
