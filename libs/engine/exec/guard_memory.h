#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "engine/db/db.h"
#include "engine/db/error.h"
#include "engine/exec/guard_seen.h"

namespace corvessa::engine::exec {

// How long a sign counts, from its first sighting.
inline constexpr std::uint64_t kGuardWindowMs = 300'000;

// Signs by kind.
struct GuardCounts {
  std::uint64_t modified = 0;
  std::uint64_t suspicious = 0;
  std::uint64_t ransomware = 0;
  std::uint64_t encrypted = 0;
  friend bool operator==(const GuardCounts&, const GuardCounts&) = default;
};

GuardCounts count_signs(const SeenMap& seen);

struct LoadedSeen {
  SeenMap seen;
  // Some entries had expired or carried a time that has not come yet.
  bool dropped = false;
};

// The guard's memory without expired entries, and without entries dated
// after `now`, which no sighting of this engine can have made.
std::expected<LoadedSeen, db::DbError> load_guard_seen(db::Db& db, std::uint64_t now);

// The pause: the counts line, then one escaped path per line.
std::string guard_paused_text(const GuardCounts& counts, const std::vector<std::string>& paths);

struct GuardPause {
  GuardCounts counts;
  std::vector<std::string> paths;
};

// Malformed counts read as 0.
GuardPause guard_paused_parse(std::string_view text);

}  // namespace corvessa::engine::exec
