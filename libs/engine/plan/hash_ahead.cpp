/*
 * Hashes scan items on a small pool, each thread claiming the next position from a shared counter,
 * and keeps the results by item index until take removes them.
 */
#include "engine/plan/hash_ahead.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <utility>
#include <vector>

namespace corvessa::engine::plan {

void HashAhead::read(const platform::LocalFs& fs, const scan::LocalScan& scan,
                     std::span<const std::size_t> items) {
  results_.clear();
  if (items.size() < 2) return;
  // hardware_concurrency may return 0, hence the floor of one thread.
  const std::size_t threads = std::min(
      {kThreads, items.size(), std::max<std::size_t>(std::thread::hardware_concurrency(), 1)});
  std::vector<std::optional<Result>> read(items.size());
  std::atomic<std::size_t> next = 0;
  {
    std::vector<std::jthread> pool;
    pool.reserve(threads);
    for (std::size_t t = 0; t < threads; ++t) {
      pool.emplace_back([&] {
        // Each position goes to one thread only, so the slots need no lock. Leaving the block
        // joins the pool, so all are filled before the loop below.
        for (std::size_t k = next++; k < items.size(); k = next++) {
          read[k] = scan::hash_file(fs, scan.items[items[k]].path);
        }
      });
    }
  }
  for (std::size_t k = 0; k < items.size(); ++k) {
    results_.insert_or_assign(items[k], std::move(*read[k]));
  }
}

std::optional<HashAhead::Result> HashAhead::take(std::size_t item) {
  auto found = results_.extract(item);
  if (found.empty()) return std::nullopt;
  return std::move(found.mapped());
}

}  // namespace corvessa::engine::plan
