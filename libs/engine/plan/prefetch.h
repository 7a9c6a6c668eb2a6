#pragma once

#include <cstddef>

namespace corvessa::engine::plan {

// How many steps ahead the planner's loops ask the memory for what they will
// read: once the tables outgrow the cache, most reads would otherwise wait
// for it one at a time.
inline constexpr std::size_t kAhead = 16;

// Asks for the cache lines of an object; reads nothing, so a stale address
// is harmless.
template <class T>
void prefetch(const T* object) {
  constexpr std::size_t kLine = 64;
  const char* bytes = reinterpret_cast<const char*>(object);
  for (std::size_t offset = 0; offset < sizeof(T); offset += kLine) {
    __builtin_prefetch(bytes + offset);
  }
}

}  // namespace corvessa::engine::plan
