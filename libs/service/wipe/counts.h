#pragma once

#include <cstdint>
#include <expected>
#include <system_error>

namespace corvessa::service::wipe {

// What a deletion pass did: files and links removed, and entries whose
// removal failed.
struct Counts {
  std::uint64_t removed = 0;
  std::uint64_t errors = 0;

  friend bool operator==(const Counts&, const Counts&) = default;
};

using Removal = std::expected<void, std::error_code>;

// One removal into the counts; an entry already gone counts as neither.
void count(const Removal& result, Counts& counts);

}  // namespace corvessa::service::wipe
