#include "desktop/links/site_link.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "desktop/bridge/start.h"
#include "desktop/bridge/status.h"
#include "desktop/testing/service_app.h"
#include "desktop/testing/test_app.h"
#include "service/log/logfile.h"
#include "service/testing/log_lines.h"
#include "service/testing/service_setup.h"

namespace corvessa::desktop::links {
namespace {

using service::testing::ServiceSetup;

class SiteLinkTest : public ::testing::Test {
 protected:
  SiteLinkTest() { EXPECT_TRUE(service::logfile::init(t.dir.at("dati/logs"))); }
  ~SiteLinkTest() override {
    t.opener->release_launcher();
    EXPECT_TRUE(threads_ended());
  }

  // Every site-link thread holds a clone of the handle.
  bool threads_ended() const {
    return ServiceSetup::eventually([&] { return t.app.use_count() == 1; });
  }
  bool launched(std::size_t count) const {
    return ServiceSetup::eventually([&] { return t.opener->waited().size() == count; });
  }
  std::vector<std::string> log_lines_with(std::string_view text) const {
    return service::testing::log_lines_with(t.dir, text);
  }

  testing::TestApp t;
};

TEST_F(SiteLinkTest, WithoutASignedInServiceThePlainAddressOpens) {
  EXPECT_TRUE(open_on_site(t.app, "https://archivio.example.it/drive/folders/abc?x=segreto"));
  ASSERT_TRUE(launched(1));
  EXPECT_EQ(t.opener->waited()[0], "https://archivio.example.it/drive/folders/abc?x=segreto");
  ASSERT_TRUE(threads_ended());
  EXPECT_EQ(log_lines_with("INFO sito: /drive aperto senza codice, link normale: nessun accesso "
                           "attivo")
                .size(),
            1u);
  const auto last = last_site_link();
  ASSERT_TRUE(last);
  EXPECT_TRUE(last->starts_with("sito: /drive aperto senza codice")) << *last;
  EXPECT_TRUE(last->ends_with(" s fa)")) << *last;
}

TEST_F(SiteLinkTest, ASecondClickWhileTheFirstOpensIsIgnoredAndLoggedByItsLabel) {
  t.opener->hold_launcher();
  EXPECT_TRUE(open_on_site(t.app, "https://a.example.it/cartelle/abc?x=segreto"));
  ASSERT_TRUE(launched(1));
  // The same page on another host is the same target.
  EXPECT_TRUE(open_on_site(t.app, "https://b.example.it/cartelle/abc?x=segreto"));
  EXPECT_EQ(
      log_lines_with("INFO sito: clic ripetuto su /cartelle ignorato (apertura in corso)").size(),
      1u);
  EXPECT_TRUE(log_lines_with("segreto").empty());

  // Another query is another page.
  EXPECT_TRUE(open_on_site(t.app, "https://a.example.it/cartelle/abc?x=altro"));
  EXPECT_TRUE(launched(2));
}

TEST_F(SiteLinkTest, AFinishedPageOpensAgainOnlyFiveSecondsLater) {
  EXPECT_TRUE(open_on_site(t.app, "https://a.example.it/ripetuto"));
  ASSERT_TRUE(threads_ended());
  t.clock->advance_ms(4'999);
  EXPECT_TRUE(open_on_site(t.app, "https://a.example.it/ripetuto"));
  EXPECT_EQ(log_lines_with("sito: clic ripetuto su /ripetuto").size(), 1u);
  t.clock->advance_ms(1);
  EXPECT_TRUE(open_on_site(t.app, "https://a.example.it/ripetuto"));
  EXPECT_TRUE(launched(2));
}

TEST_F(SiteLinkTest, ABrowserThatCannotStartIsLoggedAndThePageStaysBusy) {
  t.opener->fail_launcher("nessun browser");
  EXPECT_TRUE(open_on_site(t.app, "https://a.example.it/senza-browser/x"));
  ASSERT_TRUE(threads_ended());
  EXPECT_EQ(log_lines_with("AVVISO sito: apertura del browser per /senza-browser non riuscita: "
                           "xdg-open: nessun browser")
                .size(),
            1u);
  // The click that opened nothing is answered.
  EXPECT_EQ(t.notifier->shown().size(), 1u);
  t.clock->advance_ms(4'999);
  EXPECT_TRUE(open_on_site(t.app, "https://a.example.it/senza-browser/x"));
  EXPECT_EQ(t.opener->waited().size(), 1u);
  t.clock->advance_ms(1);
  EXPECT_TRUE(open_on_site(t.app, "https://a.example.it/senza-browser/x"));
  EXPECT_TRUE(launched(2));
}

TEST_F(SiteLinkTest, AnAddressThatDoesNotParseOpensNothing) {
  EXPECT_FALSE(open_on_site(t.app, "non un indirizzo"));
  EXPECT_TRUE(t.opener->waited().empty());
}

TEST_F(SiteLinkTest, AServerPageNeedsAConfiguredServerThatPassesThePolicy) {
  t.app->state.pending_login.with([](std::optional<PendingLogin>& login) {
    login = PendingLogin{.server_url = "https://archivio.example.it", .email = "a@b.it"};
  });
  EXPECT_FALSE(open_server_page(t.app, "/drive/trash"));

  ASSERT_TRUE(settings::update(
      *t.paths, [](settings::Settings& s) { s.server_url = "http://archivio.example.it"; }));
  EXPECT_FALSE(open_server_page(t.app, "/drive/trash"));
  EXPECT_EQ(log_lines_with("non aperto: http://archivio.example.it/drive/trash").size(), 1u);

  ASSERT_TRUE(settings::update(*t.paths, [](settings::Settings& s) {
    s.server_url = "https://archivio.example.it/sub//?lingua=it";
  }));
  EXPECT_TRUE(open_server_page(t.app, "/drive/trash"));
  ASSERT_TRUE(launched(1));
  EXPECT_EQ(t.opener->waited()[0], "https://archivio.example.it/sub/drive/trash?lingua=it");
}

// The archive's hand-off endpoint, answering after `delay`.
void serve_handoff(ServiceSetup& archive, std::chrono::milliseconds delay, std::string url) {
  archive.server.on("POST", "/archivio/api/v1/desktop/web-handoff",
                    [delay, url](const httplib::Request&, httplib::Response& response) {
                      std::this_thread::sleep_for(delay);
                      response.set_content(R"({"url":")" + url + R"("})", "application/json");
                    });
}

bool service_runs(testing::ServiceApp& s) {
  bridge::start_from_settings(s.t.app);
  return ServiceSetup::eventually([&] { return bridge::status(*s.t.app).status.has_value(); });
}

TEST(SiteLinkHandoff, ASignedInServiceOpensTheOneTimeAddress) {
  testing::ServiceApp s;
  const std::string once = s.archive.server.url("/accesso-unico?c=1");
  serve_handoff(s.archive, std::chrono::milliseconds(0), once);
  ASSERT_TRUE(service_runs(s));

  EXPECT_TRUE(open_on_site(s.t.app, "https://archivio.example.it/con-accesso"));
  ASSERT_TRUE(ServiceSetup::eventually([&] { return s.t.opener->waited().size() == 1; }));
  EXPECT_EQ(s.t.opener->waited()[0], once);
  EXPECT_EQ(s.archive.log_lines_with("sito: /con-accesso aperto con l'accesso automatico").size(),
            1u);
}

TEST(SiteLinkHandoff, AHandoffSlowerThanThreeSecondsOpensThePlainAddress) {
  testing::ServiceApp s;
  serve_handoff(s.archive, std::chrono::milliseconds(4'000), s.archive.server.url("/tardi"));
  ASSERT_TRUE(service_runs(s));

  const auto clicked = std::chrono::steady_clock::now();
  EXPECT_TRUE(open_on_site(s.t.app, "https://archivio.example.it/lento?x=1"));
  ASSERT_TRUE(ServiceSetup::eventually([&] { return s.t.opener->waited().size() == 1; },
                                       std::chrono::seconds(10)));
  EXPECT_LT(std::chrono::steady_clock::now() - clicked, std::chrono::milliseconds(3'900));
  EXPECT_EQ(s.t.opener->waited()[0], "https://archivio.example.it/lento?x=1");
  EXPECT_EQ(
      s.archive.log_lines_with("sito: /lento aperto senza codice, link normale: tempo scaduto")
          .size(),
      1u);
}

}  // namespace
}  // namespace corvessa::desktop::links
