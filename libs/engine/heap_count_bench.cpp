/*
 * Replaces the program's global operator new and delete so that the bytes in use, and their peak,
 * can be read while it runs. Both sides ask malloc_usable_size for the size, so a release takes
 * off what its allocation added.
 */
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "engine/heap_count.h"

namespace {

std::atomic<std::int64_t> g_live{0};
std::atomic<std::int64_t> g_peak{0};

[[gnu::noinline]] void* counted(std::size_t size) {
  // malloc(0) may return null, which the next line would take for exhausted memory.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  const auto bytes = static_cast<std::int64_t>(malloc_usable_size(block));
  const auto now = g_live.fetch_add(bytes, std::memory_order_relaxed) + bytes;
  auto peak = g_peak.load(std::memory_order_relaxed);
  // A failed exchange reloads peak, so the loop ends once another thread has stored a mark at
  // least as high.
  while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
  return block;
}

// Out of line, or the compiler sees free() meet a block from new and objects.
[[gnu::noinline]] void uncounted(void* block) {
  if (block == nullptr) return;
  g_live.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(block)), std::memory_order_relaxed);
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return counted(size); }
void* operator new[](std::size_t size) { return counted(size); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { uncounted(p); }

namespace corvessa::engine::heap_count {

std::int64_t live() { return g_live.load(); }
std::int64_t peak() { return g_peak.load(); }
std::int64_t reset_peak() {
  const std::int64_t now = g_live.load();
  g_peak = now;
  return now;
}

}  // namespace corvessa::engine::heap_count
