/*
 * Checks parsing, printing and ordering of versions through the public functions only. Accepted
 * texts must survive a round trip unchanged, malformed ones must give no value, and a sorted list
 * is compared neighbour by neighbour.
 */
#include "desktop/update/semver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvessa::desktop::update {
namespace {

TEST(SemVerTest, ReadsAndWritesTheCanonicalForm) {
  for (std::string_view text : {"0.0.0", "1.8.0", "1.8.0-rc.1", "1.8.0+b2", "1.8.0-rc.1+b.002",
                                "10.20.30-alpha-1.0.x-y", "1.0.0+0-0"}) {
    const auto version = parse_semver(text);
    ASSERT_TRUE(version.has_value()) << text;
    EXPECT_EQ(version->text(), text);
  }
}

// Among the refused: leading zeros in a number or pre-release, empty identifiers, stray characters
// around the version, and a major number one above the 64-bit maximum.
TEST(SemVerTest, RefusesWhatIsNoVersion) {
  for (std::string_view text :
       {"", "1", "1.8", "1.8.0.1", "01.8.0", "1.08.0", "1.8.00", "1.8.0-", "1.8.0+", "1.8.0-rc..1",
        "1.8.0-01", "1.8.0-rc_1", "1.8.0+b@1", " 1.8.0", "1.8.0 ", "v1.8.0", "1.-8.0",
        "18446744073709551616.0.0", "1.8.0-rc.1+"}) {
    EXPECT_FALSE(parse_semver(text).has_value()) << text;
  }
}

TEST(SemVerTest, OrdersByPrecedenceThenBuildMetadata) {
  // Each strictly older than the next.
  const std::vector<std::string_view> ascending = {
      "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
      "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
      "1.0.0-rc.1",  "1.0.0",         "1.0.0+1",
      "1.0.0+01",    "1.0.0+2",       "1.0.0+10",
      "1.0.0+a",     "1.0.0+a.1",     "1.0.1",
      "1.2.0",       "1.10.0",        "2.0.0",
  };
  // Stopping at i + 1 keeps the last pair in range: 18 texts give 17 comparisons. The dereferences
  // need every text to parse.
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    const SemVer a = *parse_semver(ascending[i]);
    const SemVer b = *parse_semver(ascending[i + 1]);
    EXPECT_LT(a, b) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_NE(a, b);
  }
  EXPECT_EQ(*parse_semver("1.8.0+a"), *parse_semver("1.8.0+a"));
  EXPECT_NE(*parse_semver("1.8.0+a"), *parse_semver("1.8.0"));
}

}  // namespace
}  // namespace corvessa::desktop::update
