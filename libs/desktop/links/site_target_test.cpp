#include "desktop/links/site_target.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace corvessa::desktop::links {
namespace {

struct TargetCase {
  const char* url;
  const char* target;
  const char* label;
  friend void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.url; }
};

class SiteTargetTest : public ::testing::TestWithParam<TargetCase> {};

TEST_P(SiteTargetTest, KeepsPathQueryAndFragmentButLogsTheFirstSegment) {
  const auto address = parse_address(GetParam().url);
  ASSERT_TRUE(address);
  const std::string target = site_target(*address);
  EXPECT_EQ(target, GetParam().target);
  EXPECT_EQ(site_label(target), GetParam().label);
}

INSTANTIATE_TEST_SUITE_P(
    Links, SiteTargetTest,
    ::testing::Values(TargetCase{"https://a.example.it/drive/folders/x?y=1#z",
                                 "/drive/folders/x?y=1#z", "/drive"},
                      TargetCase{"https://b.example.it:8443/drive/folders/x?y=1#z",
                                 "/drive/folders/x?y=1#z", "/drive"},
                      TargetCase{"https://a.example.it/account-settings", "/account-settings",
                                 "/account-settings"},
                      TargetCase{"https://a.example.it/?token=segreto", "/?token=segreto", "/"},
                      TargetCase{"https://a.example.it", "/", "/"},
                      TargetCase{"https://a.example.it/cerca#/drive/x", "/cerca#/drive/x",
                                 "/cerca"}));

}  // namespace
}  // namespace corvessa::desktop::links
