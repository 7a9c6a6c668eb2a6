#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

#include "engine/exclusions.h"

namespace corvessa::engine::exec {

// The user's deletion-protection settings.
struct MassProtection {
  // Burst rule: more than this many deletions hold them.
  std::uint64_t delete_threshold = 0;
  // Burst rule: the largest gap between two deletions of one burst.
  std::uint64_t burst_gap_ms = 0;
  // True selects the burst rule, false the whole-tree rule.
  bool confirm_deletes = false;
  friend bool operator==(const MassProtection&, const MassProtection&) = default;
};

// The settings of one engine. A value-initialised record holds the defaults;
// every engine gets its own copy.
struct EngineConfig {
  // Largest file sent as one direct upload; none means resumable uploads only.
  std::optional<std::uint64_t> direct_upload_limit;
  // Folder depth limit for the planner, which takes 50 when none.
  std::optional<std::size_t> max_depth;
  std::string device_name = "PC";
  std::string conflict_label = "copia in conflitto di";
  // The name of a file rescued from the staging area.
  std::string rescued_label = "file recuperato";
  Exclusions exclusions;
  std::optional<MassProtection> mass_protection;
  // More than this many changes of one category within the window are held.
  std::uint64_t mass_threshold = 50;
  std::uint64_t mass_window_ms = 600'000;
  std::uint64_t chunk_size = 4 * 1024 * 1024;
  // Period of the cycle's daily mark.
  std::uint64_t daily_ms = 86'400'000;
  // Back-off after rate_limited or maintenance without a Retry-After.
  std::uint64_t backoff_ms = 30'000;
  std::uint64_t maintenance_cap_ms = 300'000;
  // Transfer workers; below 2 every transfer runs on the engine's thread.
  std::size_t workers = 4;
  // How long uploads stay held after a refusal for lack of space.
  std::uint64_t upload_hold_ms = 600'000;
  std::uint64_t retry_base_ms = 30'000;
  std::uint64_t retry_cap_ms = 14'400'000;
  std::uint32_t retry_attempts = 10;
  // Server names are compared with case and accents folded.
  bool fold_names = true;
  // Trash requests carry an operation id.
  bool trash_operation_ids = false;
  bool can_delete = true;
  bool can_move = true;
  bool can_write = true;
  bool upload_guard = false;
  bool report_security_pause = false;
  // An unchanged file deleted on the server is removed instead of trashed.
  bool delete_unchanged_outright = false;
  // Stopped when the program stops: transfers end where they can be
  // resumed, and no further cycle starts.
  std::stop_token stop;
};

}  // namespace corvessa::engine::exec
