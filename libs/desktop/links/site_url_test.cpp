#include "desktop/links/site_url.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace corvessa::desktop::links {
namespace {

struct SiteUrlCase {
  const char* server;
  std::optional<std::string> url;
  friend void PrintTo(const SiteUrlCase& c, std::ostream* os) { *os << '"' << c.server << '"'; }
};

class SiteUrlTest : public ::testing::TestWithParam<SiteUrlCase> {};

TEST_P(SiteUrlTest, BuildsThePageOnlyForAnHttpsSite) {
  EXPECT_EQ(site_url(GetParam().server, "/drive"), GetParam().url) << GetParam().server;
}

INSTANTIATE_TEST_SUITE_P(
    Links, SiteUrlTest,
    ::testing::Values(
        SiteUrlCase{"archivio.example.it", "https://archivio.example.it/drive"},
        SiteUrlCase{"  https://archivio.example.it/sub//  ",
                    "https://archivio.example.it/sub/drive"},
        SiteUrlCase{"https://archivio.example.it:8443/?a=1#b",
                    "https://archivio.example.it:8443/drive"},
        SiteUrlCase{"https://archivio.example.it:443", "https://archivio.example.it/drive"},
        SiteUrlCase{"192.168.1.20", "https://192.168.1.20/drive"},
        SiteUrlCase{"https://[::1]:9000", "https://[::1]:9000/drive"},
        SiteUrlCase{"http://archivio.example.it", std::nullopt},
        SiteUrlCase{"localhost", std::nullopt}, SiteUrlCase{"https://archivio", std::nullopt},
        SiteUrlCase{".example.it", std::nullopt}, SiteUrlCase{"example.it.", std::nullopt},
        SiteUrlCase{"https://anna@archivio.example.it", std::nullopt},
        SiteUrlCase{"https://anna:pw@archivio.example.it", std::nullopt},
        SiteUrlCase{"", std::nullopt}, SiteUrlCase{"   /  ", std::nullopt}));

}  // namespace
}  // namespace corvessa::desktop::links
