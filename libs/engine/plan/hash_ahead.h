#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <unordered_map>

#include "engine/scan.h"
#include "platform/local_fs.h"

namespace corvessa::engine::plan {

// Files hashed on a few threads before the decisions that need them, so that
// their reads overlap. The decisions take each result where they would have
// read the file, in their own order, so the plan is the one a single thread
// makes.
class HashAhead {
 public:
  using Result = std::expected<scan::HashedFile, scan::HashError>;

  // At most this many threads read at once.
  static constexpr std::size_t kThreads = 4;

  // Hashes the scan's items of the given indexes, dropping what an earlier
  // read left untaken; a single file is left to the decision that needs it.
  void read(const platform::LocalFs& fs, const scan::LocalScan& scan,
            std::span<const std::size_t> items);
  // The result read ahead for the item, handed out once.
  std::optional<Result> take(std::size_t item);
  // Whether a result for the item waits to be taken.
  bool holds(std::size_t item) const { return results_.contains(item); }

 private:
  std::unordered_map<std::size_t, Result> results_;
};

}  // namespace corvessa::engine::plan
