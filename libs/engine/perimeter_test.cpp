/*
 * Pins down how file keys are built and compared, and the defaults, text form and equality of the
 * rights. Keys are compared after rounding to milliseconds, so the rounding cases decide which
 * times count as the same file.
 */
#include "engine/perimeter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <sstream>
#include <vector>

namespace corvessa::engine::perimeter {
namespace {

TEST(LocalFileKeyTest, RoundsModificationTimeTowardsMinusInfinity) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  // An exact multiple such as -1'000'000 stays at -1, while one nanosecond earlier gives -2.
  // `kMin` is no multiple of a million, so its truncated quotient goes down by one; as this
  // happens after the division, it cannot overflow.
  const std::vector<std::pair<std::int64_t, std::int64_t>> cases = {
      {-1, -1},
      {-999'999, -1},
      {-1'000'000, -1},
      {-1'000'001, -2},
      {0, 0},
      {999'999, 0},
      {1'000'000, 1},
      {5'000'100, 5},
      {5'000'900, 5},
      {kMax, kMax / 1'000'000},
      {kMin, kMin / 1'000'000 - 1},
  };
  for (const auto& [ns, ms] : cases) {
    EXPECT_EQ(LocalFileKey::from_ns("a.txt", 1, ns).mtime_ms, ms) << ns << " ns";
  }
}

TEST(LocalFileKeyTest, SameFileWhenAllThreeFieldsMatch) {
  const auto key = LocalFileKey::from_ns("foto.jpg", 2048, 5'000'100);
  // Both times fall in millisecond 5, so 800 nanoseconds of difference do not matter.
  EXPECT_EQ(key, LocalFileKey::from_ns("foto.jpg", 2048, 5'000'900));
  // Two nanoseconds apart, but in different milliseconds.
  EXPECT_NE(LocalFileKey::from_ns("foto.jpg", 2048, 5'999'999),
            LocalFileKey::from_ns("foto.jpg", 2048, 6'000'000));
  EXPECT_NE(key, LocalFileKey::from_ns("foto.jpg", 2049, 5'000'100));
  // Names are compared byte for byte: no case folding, no normalisation.
  EXPECT_NE(key, LocalFileKey::from_ns("Foto.jpg", 2048, 5'000'100));
  EXPECT_NE(LocalFileKey::from_ns("\xC3\xA8.txt", 1, 0),    // NFC e-grave
            LocalFileKey::from_ns("e\xCC\x80.txt", 1, 0));  // NFD e-grave
}

TEST(PerimeterRightsTest, StartsWithEveryRight) {
  const PerimeterRights rights;
  EXPECT_TRUE(rights.delete_);
  EXPECT_TRUE(rights.move_);
  EXPECT_TRUE(rights.write);
}

TEST(PerimeterRightsTest, DebugFormNamesEveryField) {
  std::ostringstream out;
  out << PerimeterRights{.delete_ = false, .move_ = true, .write = false};
  EXPECT_EQ(out.str(), "PerimeterRights { delete: false, move_: true, write: false }");
  // The stream's own flags are left alone.
  out.str("");
  out << true;
  // A stream prints a bool as 1 unless `boolalpha` is set, so "true" here would mean that the
  // operator had left the flag on.
  EXPECT_EQ(out.str(), "1");
}

TEST(PerimeterRightsTest, DifferWhenAnyRightDiffers) {
  const PerimeterRights all;
  EXPECT_EQ(all, PerimeterRights{});
  // The fields not named keep their default of true, so each line differs in one right.
  EXPECT_NE(all, PerimeterRights{.delete_ = false});
  EXPECT_NE(all, PerimeterRights{.move_ = false});
  EXPECT_NE(all, PerimeterRights{.write = false});
}

}  // namespace
}  // namespace corvessa::engine::perimeter
