#include "desktop/links/open.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "desktop/settings/settings.h"
#include "desktop/testing/test_app.h"
#include "service/log/logfile.h"
#include "service/testing/log_lines.h"

namespace corvessa::desktop::links {
namespace {

class OpenTest : public ::testing::Test {
 protected:
  OpenTest() { EXPECT_TRUE(service::logfile::init(t.dir.at("dati/logs"))); }

  std::vector<std::string> refusals() const {
    return service::testing::log_lines_with(t.dir, "AVVISO link non ammesso, non aperto: ");
  }

  testing::TestApp t;
};

TEST_F(OpenTest, AnAllowedAddressGoesToTheOpenerUnchanged) {
  EXPECT_TRUE(open(*t.app, "https://www.corvessa.it/app?da=app#inizio"));
  EXPECT_EQ(t.opener->opened(),
            std::vector<std::string>{"https://www.corvessa.it/app?da=app#inizio"});
  EXPECT_TRUE(refusals().empty());
}

TEST_F(OpenTest, AnOpenerThatCannotStartAnswersFalseWithoutALogLine) {
  t.opener->fail_to_start();
  EXPECT_FALSE(open(*t.app, "https://www.corvessa.it"));
  EXPECT_TRUE(refusals().empty());
}

TEST_F(OpenTest, TheServersOfTheAccountAreAllowedToo) {
  EXPECT_FALSE(open(*t.app, "https://archivio.example.it/drive"));
  ASSERT_TRUE(settings::update(
      *t.paths, [](settings::Settings& s) { s.last_server_url = "https://archivio.example.it"; }));
  EXPECT_TRUE(open(*t.app, "https://archivio.example.it/drive"));
  EXPECT_EQ(t.opener->opened(), std::vector<std::string>{"https://archivio.example.it/drive"});
}

TEST_F(OpenTest, ARefusalIsToldToTheUserWhateverTheNotificationSettings) {
  ASSERT_TRUE(settings::update(*t.paths, [](settings::Settings& s) {
    s.notifications = false;
    s.language = "en";
  }));
  EXPECT_FALSE(open(*t.app, "https://evil.example/raccolta"));
  ASSERT_EQ(t.notifier->shown().size(), 1u);
  EXPECT_TRUE(t.notifier->shown()[0].body.starts_with("The link was not opened"))
      << t.notifier->shown()[0].body;

  EXPECT_TRUE(open(*t.app, "https://www.corvessa.it"));
  EXPECT_EQ(t.notifier->shown().size(), 1u);
}

TEST_F(OpenTest, ARefusalIsLoggedWithoutQueryFragmentOrCredentials) {
  EXPECT_FALSE(open(*t.app, "https://anna:segreta@evil.example/raccolta?token=abc#frammento"));
  EXPECT_FALSE(open(*t.app, "mailto:info@corvessa.it?subject=ciao"));
  EXPECT_FALSE(open(*t.app, "non un indirizzo"));
  EXPECT_TRUE(t.opener->opened().empty());

  const std::vector<std::string> lines = refusals();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[0].ends_with("non aperto: https://evil.example/raccolta")) << lines[0];
  EXPECT_TRUE(lines[1].ends_with("non aperto: mailto://info@corvessa.it")) << lines[1];
  EXPECT_TRUE(lines[2].ends_with("non aperto: (indirizzo non valido)")) << lines[2];
}

TEST(OpenBrowser, TheLaunchersErrorIsNamedAfterXdgOpen) {
  auto opener = std::make_shared<testing::FakeOpener>();
  EXPECT_TRUE(open_browser(opener, "https://www.corvessa.it"));
  opener->fail_launcher("nessun browser");
  EXPECT_EQ(open_browser(opener, "https://www.corvessa.it"),
            std::unexpected(std::string("xdg-open: nessun browser")));
}

TEST(OpenBrowser, TheLaunchersErrorKeepsNoOneTimeCode) {
  auto opener = std::make_shared<testing::FakeOpener>();
  const std::string once = "https://archivio.example.it/accesso-unico?codice=S3GRETO&x=1#f";
  const std::pair<std::string, std::string> cases[] = {
      {"no method available for opening '" + once + "'",
       "xdg-open: no method available for opening 'https://archivio.example.it/accesso-unico'"},
      {"cannot open codice=S3GRETO&x=1#f", "xdg-open: cannot open "},
      {"nessun browser", "xdg-open: nessun browser"},
  };
  for (const auto& [said, logged] : cases) {
    opener->fail_launcher(said);
    EXPECT_EQ(open_browser(opener, once), std::unexpected(logged)) << said;
  }
}

TEST(OpenBrowser, ALauncherThatDoesNotAnswerInTimeCountsAsSuccess) {
  auto opener = std::make_shared<testing::FakeOpener>();
  opener->hold_launcher();
  opener->fail_launcher("troppo tardi");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(open_browser(opener, "https://www.corvessa.it", std::chrono::milliseconds(100)));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  opener->release_launcher();
}

}  // namespace
}  // namespace corvessa::desktop::links
