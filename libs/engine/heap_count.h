#pragma once

#include <cstdint>

// Heap bytes in use through operator new in the benchmark program, and the
// highest mark since the last reset, so that a step's own memory can be told
// from the set-up's. Counted in the blocks malloc hands out.
namespace corvessa::engine::heap_count {

std::int64_t live();
std::int64_t peak();
// Starts a new peak at the bytes in use now, and returns them.
std::int64_t reset_peak();

}  // namespace corvessa::engine::heap_count
