/*
 * Pins the generator to exact numbers, so a change to a constant, a shift or the order of the
 * steps shows up at once. The tests use fixed seeds and therefore give the same result on each
 * run. The seed tests pass time and process id in, without reading the real clock.
 */
#include "protocol/jitter_rng.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <set>

namespace corvessa::protocol {
namespace {

using namespace std::chrono_literals;

TEST(JitterRng, ReferenceSequences) {
  struct Row {
    std::uint64_t seed;
    std::array<std::uint64_t, 4> values;
  };
  // Computed separately from the published SplitMix64 definition.
  const Row rows[] = {
      {0, {0xe220a8397b1dcdaf, 0x6e789e6aa1b965f4, 0x06c45d188009454f, 0xf88bb8a8724c81ec}},
      {1234567, {0x599ed017fb08fc85, 0x2c73f08458540fa5, 0x883ebce5a3f27c77, 0x3fbef740e9177b3f}},
  };
  for (const Row& row : rows) {
    JitterRng rng(row.seed);
    for (std::uint64_t expected : row.values) EXPECT_EQ(rng.next_u64(), expected) << row.seed;
  }
}

TEST(JitterRng, SameSeedSameSequence) {
  JitterRng a(99);
  JitterRng b(99);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(a.next_u64(), b.next_u64());
}

TEST(JitterRng, RangeReducesOneStepModuloTheWidth) {
  JitterRng rng(42);
  // The first three steps from seed 42 leave the remainders 9, 5 and 2 modulo 11, each added to
  // 10.
  EXPECT_EQ(rng.range(10, 20), 19u);
  EXPECT_EQ(rng.range(10, 20), 15u);
  EXPECT_EQ(rng.range(10, 20), 12u);
}

TEST(JitterRng, EmptyOrReversedRangeGivesLowWithoutAdvancing) {
  struct Row {
    std::uint64_t low;
    std::uint64_t high;
  };
  const Row rows[] = {{5, 5}, {7, 3}, {0, 0}};
  for (const Row& row : rows) {
    JitterRng rng(0);
    EXPECT_EQ(rng.range(row.low, row.high), row.low);
    // This is the first value for seed 0; had the range call advanced the state, the second one
    // would appear here.
    EXPECT_EQ(rng.next_u64(), 0xe220a8397b1dcdafu) << row.low << ".." << row.high;
  }
}

TEST(JitterRng, RangeCoversBothEnds) {
  JitterRng rng(1);
  std::set<std::uint64_t> seen;
  for (int i = 0; i < 2000; ++i) {
    const std::uint64_t v = rng.range(10, 20);
    ASSERT_GE(v, 10u);
    ASSERT_LE(v, 20u);
    seen.insert(v);
  }
  // 10 to 20 inclusive holds 11 values, so both ends must have been drawn.
  EXPECT_EQ(seen.size(), 11u);
}

TEST(JitterRng, FullRangeIsTheRawStep) {
  JitterRng rng(7);
  EXPECT_EQ(rng.range(0, std::numeric_limits<std::uint64_t>::max()), 0x63cbe1e459320dd7u);
}

TEST(JitterRng, SeedMixesTimeAndProcess) {
  using std::chrono::system_clock;
  EXPECT_EQ(jitter_seed(system_clock::time_point(1'700'000'000'123'456'789ns), 4242),
            0x89a0f5d542cfb100u);
  // A time before the epoch counts as 0, leaving the constant with 4242 (0x1092) mixed into its
  // upper half: 0x9e3779b9 becomes 0x9e37692b.
  EXPECT_EQ(jitter_seed(system_clock::time_point(-5s), 4242), 0x9e37692b7f4a7c15u);
  EXPECT_EQ(jitter_seed(system_clock::time_point(5ns), 0xFFFFFFFF), 0x61c886467f4a7c10u);
}

}  // namespace
}  // namespace corvessa::protocol
