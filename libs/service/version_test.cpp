/*
 * Checks `version_at_least` against a table covering numeric order, padding, suffixes and
 * malformed pieces.
 */
#include "service/version.h"

#include <gtest/gtest.h>

namespace corvessa::service {
namespace {

TEST(VersionAtLeastTest, Table) {
  struct Case {
    std::string_view a;
    std::string_view b;
    bool at_least;
  };
  // "2.-1" is cut at the "-" to "2.", which reads as 2.0 with a suffix and so falls below "2.0".
  // The twenty-digit number overflows 64 bits and counts as 0.
  const Case cases[] = {
      {"1.7.3", "1.7.3", true},
      {"1.7.3", "1.7.10", false},
      {"1.7.10", "1.7.3", true},
      {"1.7", "1.7.0", true},
      {"1.7.0", "1.7", true},
      {"1.7.3-beta", "1.7.3", false},
      {"1.7.3", "1.7.3-beta", true},
      {"1.7.3-beta", "1.7.3-rc2", true},
      {"1.7.3+build5", "1.7.3", false},
      {"1.8.0-rc1", "1.7.9", true},
      {"x.y", "0", true},
      {"", "0.0.1", false},
      {"1.2.3.4", "1.2.3", true},
      {"1.2.3", "1.2.3.1", false},
      {" 2 . 0 ", "2.0.0", true},
      {"99999999999999999999.0", "1", false},
      {"2.-1", "2.0", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(version_at_least(c.a, c.b), c.at_least) << c.a << " vs " << c.b;
}

}  // namespace
}  // namespace corvessa::service
