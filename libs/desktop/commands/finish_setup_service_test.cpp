#include <gtest/gtest.h>

#include <string>

#include "base/json/write.h"
#include "desktop/bridge/config.h"
#include "desktop/commands/folder.h"
#include "desktop/commands/testing/run_command.h"
#include "desktop/settings/settings.h"
#include "desktop/testing/service_app.h"
#include "protocol/secret.h"
#include "service/signin/password_login.h"

namespace corvessa::desktop::commands {
namespace {

using service::testing::ServiceSetup;
using testing::run_command;

TEST(FinishSetupServiceTest, ASignInThenTheSetupStartsTheServiceTheStatusReads) {
  desktop::testing::ServiceApp s;
  // Nobody is signed in yet.
  ASSERT_TRUE(settings::save(*s.t.paths, {}));
  s.store()->clear();
  const std::string url = s.archive.url();
  const std::string email(ServiceSetup::kEmail);
  s.archive.server.reply("POST", std::string(ServiceSetup::kApiPath) + "/auth/login", 200,
                         R"({"result":"tokens","access_token":")" + s.archive.gate.access_token() +
                             R"(","access_expires_in_s":3600,"refresh_token":")" +
                             s.archive.gate.refresh_token() + R"(","device_id":"dev-1"})");

  auto outcome =
      service::signin::login(url, email, protocol::Secret("segreto"), bridge::device_info(*s.t.app),
                             bridge::token_store(*s.t.app, url, email));
  ASSERT_TRUE(outcome.has_value()) << outcome.error().to_compact_json();
  ASSERT_NE(outcome->logged_in(), nullptr);
  // As the sign-in commands leave it.
  s.t.app->state.pending_login.with(
      [&](auto& pending) { pending = PendingLogin{.server_url = url, .email = email}; });

  EXPECT_EQ(run_command(s.t.app, "status").envelope(),
            R"({"ok":{"configured":false,"starting":false,"status":null,"error":null}})");
  EXPECT_EQ(run_command(s.t.app, "finish_setup",
                        R"({"localRoot":)" + base::json::write_compact(s.root()) +
                            R"(,"autostart":null,"confirmUnknownOwner":null})")
                .envelope(),
            R"({"ok":null})");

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

}  // namespace
}  // namespace corvessa::desktop::commands
