/*
 * Plays a whole first setup against a fake archive server: sign in through the commands, adopt a
 * folder with finish_setup, then poll status until a running service reports back. Each test
 * scripts the server's replies before the command that needs them and differs only in how it signs
 * in, by password alone or with a second factor. Both then run the same ending. The fixture begins
 * with default settings and a cleared store, so the account the service starts with comes from the
 * commands themselves.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "base/json/write.h"
#include "desktop/commands/folder.h"
#include "desktop/commands/testing/run_command.h"
#include "desktop/settings/settings.h"
#include "desktop/testing/service_app.h"
#include "service/signin/client_options.h"

namespace corvessa::desktop::commands {
namespace {

using service::testing::ServiceSetup;
using testing::run_command;

// Signed in through the sign-in commands, then set up: the service that
// starts is the one the next status reads.
class FinishSetupServiceTest : public ::testing::Test {
 protected:
  // The permission belongs to the process and not to a fixture, so it is withdrawn after the last
  // test and suites that run later do not inherit it.
  static void SetUpTestSuite() { service::signin::set_loopback_http_allowed(true); }
  static void TearDownTestSuite() { service::signin::set_loopback_http_allowed(false); }

  FinishSetupServiceTest() {
    // Nobody is signed in yet.
    EXPECT_TRUE(settings::save(*s.t.paths, {}));
    s.store()->clear();
  }

  // Both tokens are read from the archive's own gate, so the sign-in hands out the values that the
  // gate holds instead of made-up ones.
  std::string tokens() const {
    return R"({"result":"tokens","access_token":")" + s.archive.gate.access_token() +
           R"(","access_expires_in_s":3600,"refresh_token":")" + s.archive.gate.refresh_token() +
           R"(","device_id":"dev-1"})";
  }
  // Must run before the command that posts to `path`.
  void serve(std::string_view path, const std::string& body) {
    s.archive.server.reply("POST", std::string(ServiceSetup::kApiPath) + std::string(path), 200,
                           body);
  }
  // `rest` goes after the address and the e-mail.
  Answer run(std::string_view command, std::string_view rest) {
    // `rest` is pasted inside the object, so it has to begin with a comma. The doubled braces are
    // the formatter's escape for literal ones.
    return run_command(s.t.app, command,
                       fmt::format(R"({{"url":"{}","email":"{}"{}}})", s.archive.url(),
                                   ServiceSetup::kEmail, rest));
  }

  void finish_setup_starts_the_service() {
    // Signing in alone neither configures the application nor starts anything.
    EXPECT_EQ(run_command(s.t.app, "status").envelope(),
              R"({"ok":{"configured":false,"starting":false,"status":null,"error":null}})");
    EXPECT_EQ(run_command(s.t.app, "finish_setup",
                          R"({"localRoot":)" + base::json::write_compact(s.root()) +
                              R"(,"autostart":null,"confirmUnknownOwner":null})")
                  .envelope(),
              R"({"ok":null})");

    // finish_setup answers without waiting for the service, so the status view stays null for a
    // while and has to be polled.
    ASSERT_TRUE(ServiceSetup::eventually([&] {
      const Answer status = run_command(s.t.app, "status");
      const base::json::Value* view = status.value.find("status");
      return view != nullptr && !view->is_null();
    })) << run_command(s.t.app, "status").envelope();
    const Answer status = run_command(s.t.app, "status");
    EXPECT_EQ(*status.value.find("configured")->as_bool(), true);
    // The service waits for the first choice of folders the setup asked for.
    EXPECT_EQ(*status.value.find("status")->find("first_choice")->as_bool(), true);
  }

  desktop::testing::ServiceApp s;
};

TEST_F(FinishSetupServiceTest, WithAPassword) {
  serve("/auth/login", tokens());
  const Answer signed_in = run("login", R"(,"password":"segreto")");
  ASSERT_TRUE(signed_in.ok) << signed_in.envelope();
  finish_setup_starts_the_service();
}

TEST_F(FinishSetupServiceTest, WithASecondFactor) {
  // This reply carries no tokens, yet the login command still succeeds; the tokens come with the
  // answer to the code.
  serve("/auth/login",
        R"({"result":"two_factor_required","challenge_id":"ch-1","methods":["totp"],)"
        R"("expires_in_s":300})");
  const Answer challenged = run("login", R"(,"password":"segreto")");
  ASSERT_TRUE(challenged.ok) << challenged.envelope();
  serve("/auth/2fa", tokens());
  const Answer verified =
      run("verify_two_factor", R"(,"challengeId":"ch-1","method":"totp","code":"123456")");
  ASSERT_TRUE(verified.ok) << verified.envelope();
  finish_setup_starts_the_service();
}

}  // namespace
}  // namespace corvessa::desktop::commands
