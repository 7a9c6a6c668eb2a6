#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/exec/cycle.h"
#include "engine/model/mass.h"
#include "protocol/reports.h"

namespace corvessa::engine::exec {

// A pending mass change as the service shows it for review.
struct MassChangeInfo {
  std::string id;
  // Local paths; a folder deleted under deletion protection ends in "/".
  std::vector<std::string> paths;
  std::vector<std::string> shared_folders;
  // Files among `paths`.
  std::uint64_t count = 0;
  protocol::MassChangeKind kind = protocol::MassChangeKind::kDelete;
  protocol::ChangeDirection direction = protocol::ChangeDirection::kUpload;
  // Local deletions of at least every file the perimeter has synchronised.
  bool whole_folder = false;
  friend bool operator==(const MassChangeInfo&, const MassChangeInfo&) = default;
};

// Paths a mass change keeps for review.
inline constexpr std::size_t kSampleLimit = 20;

protocol::MassChangeKind mass_kind(model::MassCategory category);
protocol::ChangeDirection mass_direction(model::MassCategory category);

// Sample entries that name files, not folders marked with a trailing "/".
std::uint64_t mass_file_count(const std::vector<std::string>& sample);

// The local paths of the folders shared with others that the planned server
// deletions, given as (node id text, path text), would remove.
std::vector<std::string> shared_folders_hit(
    const Cycle& cycle, const std::vector<std::pair<std::string, std::string>>& deletions);

}  // namespace corvessa::engine::exec
