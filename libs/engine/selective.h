#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/model/base_row.h"
#include "engine/model/remote_row.h"
#include "platform/relpath.h"
#include "protocol/ids.h"

// The folder tree from which the user picks the folders kept online only, and
// the helpers that apply such a choice. Pure functions of the loaded rows.
namespace corvessa::engine::selective {

// Walks up a parent chain give up after this many folders: a chain that long,
// or a cycle, counts as broken.
inline constexpr std::size_t kMaxDepth = 4096;

// One folder of the tree with the counters of every counted file below it,
// at any depth. A counted file is a downloadable file whose parent chain
// reaches the root.
struct FolderSize {
  protocol::NodeId id;
  // Absent for a folder directly under the root.
  std::optional<protocol::NodeId> parent;
  // The name on the server.
  std::string name;
  std::uint64_t size = 0;
  std::uint64_t files = 0;
  // Bytes of those files that have a synchronised local state.
  std::uint64_t local_size = 0;
  bool online_only = false;

  friend bool operator==(const FolderSize&, const FolderSize&) = default;
};

struct SelectiveTree {
  // Sorted by lower-cased name, byte by byte; equal keys in node-id order.
  std::vector<FolderSize> folders;
  // The counted files directly under the root.
  std::uint64_t root_files_size = 0;
  std::uint64_t root_files = 0;
  // Every counted file of the perimeter.
  std::uint64_t total_size = 0;
  std::uint64_t total_files = 0;
  std::uint64_t total_local = 0;

  friend bool operator==(const SelectiveTree&, const SelectiveTree&) = default;
};

// Byte sums saturate instead of wrapping, so that a bogus size reported by
// the server can never make a folder look small.
SelectiveTree tree(const model::RemoteMap& remote, const model::BaseMap& base,
                   const protocol::NodeId& root_id, const std::set<protocol::NodeId>& online_only);

// The server-side names from the root down to the node; the empty path for
// the root itself; none when the chain is broken, cycles or is kMaxDepth
// names long.
std::optional<platform::RelPath> remote_path(const model::RemoteMap& remote,
                                             const protocol::NodeId& node,
                                             const protocol::NodeId& root_id);

// The given ids, known to the mirror or not, and every node below them.
std::set<protocol::NodeId> subtree(const model::RemoteMap& remote,
                                   const std::set<protocol::NodeId>& folder_ids);

}  // namespace corvessa::engine::selective
