/*
 * Boils a benchmark's timings down to their median and brings the verdict printer into this
 * namespace.
 */
#pragma once

#include <algorithm>
#include <vector>

#include "base/testing/verdict.h"

namespace corvessa::app::bench {

inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  // Nine sorted values give index 4; four give the mean of indexes 1 and 2.
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

using base::testing::print_verdict;

}  // namespace corvessa::app::bench
