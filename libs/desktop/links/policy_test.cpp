#include "desktop/links/policy.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "desktop/settings/settings.h"
#include "desktop/testing/test_app.h"

namespace corvessa::desktop::links {
namespace {

struct PolicyCase {
  const char* url;
  bool allowed;
  friend void PrintTo(const PolicyCase& c, std::ostream* os) { *os << c.url; }
};

class AllowedTest : public ::testing::TestWithParam<PolicyCase> {};

TEST_P(AllowedTest, FollowsThePolicy) {
  const std::vector<std::string> user_hosts = {"archivio.example.it", "[::1]"};
  EXPECT_EQ(allowed(GetParam().url, user_hosts), GetParam().allowed) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(
    Links, AllowedTest,
    ::testing::Values(
        // First-party domains, their "www." hosts and any other subdomain.
        PolicyCase{"https://corvessa.it", true}, PolicyCase{"https://www.corvessa.it/app", true},
        PolicyCase{"https://a.b.nestavio.it/x?y=1#z", true},
        PolicyCase{"https://www.tarvello.it", true}, PolicyCase{"https://WWW.Corvessa.IT/", true},
        // Only the letters of the domain, without the dot, do not count.
        PolicyCase{"https://evilcorvessa.it", false},
        PolicyCase{"https://corvessa.it.evil.it", false},
        // User hosts: exactly, on any port, never their subdomains.
        PolicyCase{"https://archivio.example.it/drive", true},
        PolicyCase{"https://ARCHIVIO.example.it:8443/p", true},
        PolicyCase{"https://files.archivio.example.it/p", false},
        PolicyCase{"https://[::1]/", true},
        // https without credentials only.
        PolicyCase{"http://www.corvessa.it", false},
        PolicyCase{"https://anna@www.corvessa.it", false},
        PolicyCase{"https://anna:segreta@www.corvessa.it", false},
        PolicyCase{"https://:segreta@www.corvessa.it", false},
        PolicyCase{"https://evil.it\\@www.corvessa.it", false},
        PolicyCase{"https://evil.it\\.corvessa.it/", false},
        PolicyCase{"mailto:info@corvessa.it", false}, PolicyCase{"javascript:alert(1)", false},
        PolicyCase{"www.corvessa.it", false}, PolicyCase{"", false}));

class IdnaTest : public ::testing::TestWithParam<PolicyCase> {};

TEST_P(IdnaTest, HostsCompareInTheirAsciiForm) {
  const std::vector<std::string> user_hosts = {"bücher.example", "xn--caf-dma.example",
                                               "archivio.example.it"};
  EXPECT_EQ(allowed(GetParam().url, user_hosts), GetParam().allowed) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, IdnaTest,
    ::testing::Values(
        // One name, written as Unicode, in ASCII, in capitals or with other dots.
        PolicyCase{"https://bücher.example/x", true}, PolicyCase{"https://BÜCHER.example/", true},
        PolicyCase{"https://xn--bcher-kva.example/", true},
        PolicyCase{"https://bücher\u3002example/", true},
        PolicyCase{"https://archivio\uff0eexample\uff0eit/", true},
        PolicyCase{"https://café.example/", true},
        PolicyCase{"https://www.corvessa\u3002it/", true},
        // Look-alikes are other names.
        PolicyCase{"https://\u0430rchivio.example.it/", false},
        PolicyCase{"https://bucher.example/", false},
        PolicyCase{"https://xn--bcher-kva.example.evil/", false},
        // Names the conversion refuses.
        PolicyCase{"https://xn--zz.example/", false},
        PolicyCase{
            "https://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.example/",
            false},
        PolicyCase{"https://a\u200db.example/", false}));

TEST(HttpsWithoutCredentials, NeedsHttpsAHostAndNoUserInformation) {
  EXPECT_TRUE(https_without_credentials("https://archivio.altrove.example/drive?x#y"));
  EXPECT_TRUE(https_without_credentials("https://127.0.0.1:8443"));
  EXPECT_TRUE(https_without_credentials("https://@archivio.example"));
  EXPECT_FALSE(https_without_credentials("http://archivio.example"));
  EXPECT_FALSE(https_without_credentials("HTTPS://u@archivio.example"));
  EXPECT_FALSE(https_without_credentials("https://u:p@archivio.example"));
  EXPECT_FALSE(https_without_credentials("https://"));
  EXPECT_FALSE(https_without_credentials("ftp://archivio.example"));
  EXPECT_FALSE(https_without_credentials("non un indirizzo"));
}

TEST(UserHosts, ComeFromTheAccountTheLastServerAndAPendingSignIn) {
  testing::TestApp t;
  EXPECT_TRUE(user_hosts(*t.app).empty());

  ASSERT_TRUE(settings::update(*t.paths, [](settings::Settings& s) {
    s.server_url = "https://Archivio.Example.it/sub/";
    s.last_server_url = "non un indirizzo";
  }));
  t.app->state.pending_login.with([](std::optional<PendingLogin>& login) {
    login = PendingLogin{.server_url = "https://nuovo.example.it:8443", .email = "a@b.it"};
  });
  EXPECT_EQ(user_hosts(*t.app),
            (std::vector<std::string>{"archivio.example.it", "nuovo.example.it"}));

  // After a sign-out the last server still counts.
  ASSERT_TRUE(settings::update(*t.paths, [](settings::Settings& s) {
    s.server_url.reset();
    s.last_server_url = "https://archivio.example.it";
  }));
  t.app->state.pending_login.with([](std::optional<PendingLogin>& login) { login.reset(); });
  EXPECT_EQ(user_hosts(*t.app), std::vector<std::string>{"archivio.example.it"});
}

}  // namespace
}  // namespace corvessa::desktop::links
