#pragma once

#include <cstdint>
#include <string_view>

// Calls of fsync and fdatasync in the benchmark program on files whose name
// begins with a given text. A state database in WAL mode with synchronous
// FULL syncs its log once per commit (and a few times more per checkpoint),
// so the syncs of its files count its commits.
namespace corvessa::engine::sync_count {

std::int64_t of_files_named(std::string_view prefix);

}  // namespace corvessa::engine::sync_count
