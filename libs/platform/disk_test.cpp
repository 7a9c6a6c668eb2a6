/*
 * Checks the byte arithmetic with chosen numbers, then the real query on a temporary folder, where
 * only a positive result can be expected.
 */
#include "platform/disk.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <limits>

#include "platform/testing/temp_dir.h"

namespace corvessa::platform::disk {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

TEST(AvailableBytesTest, BlocksTimesFragmentOrBlockSize) {
  // kMax / 4096 is 2^52 - 1, the largest count of 4096-byte blocks that fits; one block more must
  // saturate.
  const struct {
    std::uint64_t blocks, fragment, block, bytes;
  } cases[] = {
      {10, 1024, 4096, 10'240},
      {10, 0, 4096, 40'960},
      {0, 4096, 4096, 0},
      {kMax / 4096, 4096, 0, (kMax / 4096) * 4096},
      {kMax / 4096 + 1, 4096, 0, kMax},
      {kMax, 0, 2, kMax},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(available_bytes(c.blocks, c.fragment, c.block), c.bytes) << c.blocks;
  }
}

TEST(AvailableSpaceTest, AsksTheFileSystemOfThePath) {
  testing::TempDir dir;
  const auto space = available_space(dir.path());
  ASSERT_TRUE(space.has_value());
  EXPECT_GT(*space, 0u);
  EXPECT_EQ(available_space(dir.at("missing")).error().value(), ENOENT);
  // The explicit length keeps the NUL, which a plain literal would drop.
  EXPECT_EQ(available_space(dir.path() + std::string("\0", 1)).error().value(), EINVAL);
}

}  // namespace
}  // namespace corvessa::platform::disk
