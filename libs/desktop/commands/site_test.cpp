/*
 * Runs the site commands by name, as rows of the command table with JSON arguments, and checks
 * both the answer and the addresses that reached the test opener. Guides and plain links show up
 * in opened(), while pages opened by site-link threads show up in waited(), which is complete only
 * after threads_ended(). A test starts without an account; configure() saves one, and the commands
 * called after it see the new settings.
 */
#include "desktop/commands/site.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json/parse.h"
#include "desktop/settings/settings.h"
#include "desktop/testing/test_app.h"
#include "service/account/logo_cache.h"
#include "service/testing/service_setup.h"

namespace corvessa::desktop::commands {
namespace {

// Written out again because the command's own constant is local to its source file; a changed
// address there makes these tests fail.
constexpr const char* kDefaultGuide = "https://archivio.nestavio.it/guida/app-desktop";

class SiteCommandsTest : public ::testing::Test {
 protected:
  // `name` must be in the command table and `args` must be JSON that fits its row. The checks are
  // EXPECT and not ASSERT, since ASSERT needs a function that returns void.
  Answer run(std::string_view name, std::string_view args = "{}") {
    const CommandRow* row = find_command(command_table(), name);
    EXPECT_NE(row, nullptr) << name;
    const auto decoded = decode_args(name, row->args, *base::json::parse(args));
    EXPECT_TRUE(decoded) << name;
    CommandContext context{.app = t.app, .window = std::string(kMainWindow)};
    return row->body(context, *decoded);
  }
  // The email is fixed, so a second call changes the server alone. It returns void to allow the
  // ASSERT inside.
  void configure(std::string server) {
    ASSERT_TRUE(settings::update(*t.paths, [&](settings::Settings& s) {
      s.server_url = server;
      s.email = "anna@example.it";
    }));
  }
  // Every site-link thread holds a clone of the handle.
  bool threads_ended() const {
    // A use count of 1 means that only the fixture's own handle is left, so no site-link thread
    // can still add an address.
    return service::testing::ServiceSetup::eventually([&] { return t.app.use_count() == 1; });
  }

  desktop::testing::TestApp t;
};

TEST_F(SiteCommandsTest, GuidesOpenOnTheGivenOrConfiguredServerElseTheDefault) {
  EXPECT_EQ(run("open_guide"), Answer::success(true));
  configure("https://archivio.example.it/");
  EXPECT_EQ(run("open_guide", R"({"server":null})"), Answer::success(true));
  // The pending sign-in makes altro.example.it a host of the user. Without it the next guide would
  // be the default one, as the configured account is on another server.
  t.app->state.pending_login.with([](auto& login) {
    login = PendingLogin{"https://altro.example.it", "anna@example.it"};
  });
  EXPECT_EQ(run("open_guide", R"({"server":"altro.example.it"})"), Answer::success(true));
  // A given server that is refused never falls back to the configured one.
  EXPECT_EQ(run("open_guide", R"({"server":"http://altro.example.it"})"), Answer::success(true));
  EXPECT_EQ(run("open_shared_guide"), Answer::success(true));
  EXPECT_EQ(t.opener->opened(),
            (std::vector<std::string>{
                kDefaultGuide, "https://archivio.example.it/guida/app-desktop",
                "https://altro.example.it/guida/app-desktop", kDefaultGuide,
                "https://archivio.example.it/guida/cartelle-condivise-app-desktop"}));

  // From here on the opener fails, and the command passes that on as false.
  t.opener->fail_to_start();
  EXPECT_EQ(run("open_guide"), Answer::success(false));
}

TEST_F(SiteCommandsTest, AGuideOnAServerOfNoAccountIsTheDefaultGuide) {
  configure("https://archivio.example.it");
  // An unrelated host, a host that merely begins with the configured one, and a subdomain of it: a
  // host has to match as a whole.
  const char* const servers[] = {"phishing.example", "https://archivio.example.it.evil.example",
                                 "https://files.archivio.example.it"};
  for (const char* server : servers) {
    EXPECT_EQ(run("open_guide", R"({"server":")" + std::string(server) + R"("})"),
              Answer::success(true))
        << server;
  }
  // One default guide for each server shows that none of the given addresses got through.
  EXPECT_EQ(t.opener->opened(), std::vector<std::string>(std::size(servers), kDefaultGuide));
}

TEST_F(SiteCommandsTest, WithoutAnAccountTheSharedGuideIsTheGeneralDefaultGuide) {
  EXPECT_EQ(run("open_shared_guide"), Answer::success(true));
  // The fallback is the general guide; the path of the shared guide is not carried over to it.
  EXPECT_EQ(t.opener->opened(), std::vector<std::string>{kDefaultGuide});
}

TEST_F(SiteCommandsTest, ServerPagesAreOnlyTheTwoExactNames) {
  configure("https://archivio.example.it");
  EXPECT_EQ(run("open_server_page", R"({"page":"Devices"})"), Answer::success(false));
  EXPECT_EQ(run("open_server_page", R"({"page":"cestino"})"), Answer::success(false));
  EXPECT_EQ(run("open_server_page", R"({"page":"devices"})"), Answer::success(true));
  EXPECT_EQ(run("open_server_page", R"({"page":"trash"})"), Answer::success(true));
  // The answers come back before the threads are done, so waited() may be read only after this.
  ASSERT_TRUE(threads_ended());
  // Each opens on a thread of its own, in either order.
  EXPECT_THAT(t.opener->waited(),
              ::testing::UnorderedElementsAre("https://archivio.example.it/account-settings",
                                              "https://archivio.example.it/drive/trash"));
}

TEST_F(SiteCommandsTest, WithoutAServiceTheServicesLinksOpenNothing) {
  EXPECT_EQ(run("open_web_link", R"({"kind":"trash"})"), Answer::success(false));
  EXPECT_EQ(run("open_restore_point"), Answer::success(false));
  EXPECT_EQ(run("open_purchase"), Answer::success(nullptr));
  // Null says nothing about success here; the empty lists at the end show that no page was opened.
  EXPECT_EQ(run("open_web"), Answer::success(nullptr));
  // These two fall back to a path on the configured server, and without an account there is no
  // server to put it on.
  EXPECT_EQ(run("open_account_settings"), Answer::success(false));
  EXPECT_EQ(run("open_web_folder", R"({"parentId":"12"})"), Answer::success(false));
  // Without this wait, a thread that opened a page late would go unnoticed by the checks for empty
  // lists.
  ASSERT_TRUE(threads_ended());
  EXPECT_TRUE(t.opener->opened().empty());
  EXPECT_TRUE(t.opener->waited().empty());
}

TEST_F(SiteCommandsTest, LinksAndTheDownloadPageGoThroughThePolicy) {
  // No account is configured, so the accepted addresses pass by the policy itself and not as hosts
  // of the user.
  EXPECT_EQ(run("open_link", R"({"url":"https://www.nestavio.it/assistenza"})"),
            Answer::success(true));
  EXPECT_EQ(run("open_link", R"({"url":"https://altrove.example/"})"), Answer::success(false));
  EXPECT_EQ(run("open_download_page"), Answer::success(nullptr));
  EXPECT_EQ(t.opener->opened(), (std::vector<std::string>{"https://www.nestavio.it/assistenza",
                                                          "https://corvessa.it/download"}));
}

TEST_F(SiteCommandsTest, TheLogoIsTheSavedOneOfTheConfiguredAccount) {
  EXPECT_EQ(run("account_logo"), Answer::success(nullptr));
  configure("https://archivio.example.it");
  const std::string data = t.paths->data_dir()->string();
  // The explicit length keeps the zero bytes; from the pointer alone the string would stop after 8
  // bytes. Its 16 bytes make 24 base64 characters, the last two of them padding.
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  // Saved as the light logo, which is why the request with "dark" true below finds nothing.
  ASSERT_TRUE(service::account::logo::write(
      data, false,
      service::account::logo::SavedLogo::of("https://archivio.example.it", "anna@example.it", "h1",
                                            "image/png"),
      png));
  EXPECT_EQ(run("account_logo"), Answer::success("data:image/png;base64,iVBORw0KGgoAAAANSUhEUg=="));
  EXPECT_EQ(run("account_logo", R"({"dark":true})"), Answer::success(nullptr));

  // Only the server differs now, and that is enough for the saved logo not to be used.
  configure("https://altro.example.it");
  EXPECT_EQ(run("account_logo", R"({"dark":false})"), Answer::success(nullptr));
}

TEST_F(SiteCommandsTest, TheCurrentAccountIsTheConfiguredOneElseThePendingSignIn) {
  EXPECT_EQ(current_account(*t.app), std::nullopt);
  const PendingLogin pending{.server_url = "https://nuovo.example.it", .email = "bea@example.it"};
  t.app->state.pending_login.with([&](std::optional<PendingLogin>& login) { login = pending; });
  EXPECT_EQ(current_account(*t.app), pending);
  // The pending sign-in is still set at this point, so the result shows that the configured
  // account takes precedence.
  configure("https://archivio.example.it");
  EXPECT_EQ(current_account(*t.app), (PendingLogin{.server_url = "https://archivio.example.it",
                                                   .email = "anna@example.it"}));
}

}  // namespace
}  // namespace corvessa::desktop::commands
