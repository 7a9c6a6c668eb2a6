/*
 * Tries to leave the application's page by a host load, a script's location change, `window.open`
 * and a clicked `_blank` link, then reads the loopback server's request log to show that none got
 * out. A plain view in the same web context then loads the same address, which proves that the
 * empty log came from the policy and not from an unreachable server.
 */
#include "app/navigation_policy.h"

#include <gtest/gtest.h>

#include <string>

#include "app/testing/gtk_loop.h"
#include "app/testing/test_shell.h"
#include "base/json/write.h"
#include "http/testing/loopback_server.h"

namespace corvessa::app {
namespace {

using namespace std::chrono_literals;
using testing::call_js;
using testing::run_for;
using testing::run_until;

TEST(AppNavigationTest, AddressesOutsideTheApplicationAreNeverLoaded) {
  http::testing::LoopbackServer server;
  server.reply("GET", "/page", 200, "<p>elsewhere</p>", {}, "text/html");
  const std::string target = server.url("/page");
  // Written as JSON, the address is a quoted literal that the scripts below can splice in.
  const std::string target_js = base::json::write_compact(target);
  testing::TestShell shell;
  WebKitWebView* view = shell.open_main();

  webkit_web_view_load_uri(view, target.c_str());
  call_js(view, "location.href = " + target_js + "; return true;");
  EXPECT_EQ(call_js(view, "return window.open(" + target_js + ") === null;"), "true");
  call_js(view, "const link = document.createElement('a'); link.href = " + target_js +
                    "; link.target = '_blank'; document.body.append(link); link.click(); "
                    "return true;");
  // An absence cannot be waited for, so a wrong load gets a second to reach the server.
  run_for(1s);

  EXPECT_TRUE(server.requests().empty());
  EXPECT_STREQ(webkit_web_view_get_uri(view), "app://corvessa/");
  // The page's module runs as the load ends: give it a moment to name itself.
  EXPECT_EQ(call_js(view, R"(
    for (let i = 0; i < 100 && !document.title; i++) await new Promise((r) => setTimeout(r, 50));
    return document.title;)"),
            R"("Corvessa")");

  // Without the policy the same address loads, so the server does see it.
  GtkWidget* plain =
      g_object_ref_sink(webkit_web_view_new_with_context(webkit_web_view_get_context(view)));
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(plain), target.c_str());
  EXPECT_TRUE(run_until([&] { return !server.requests().empty(); }));
  g_object_unref(plain);
}

}  // namespace
}  // namespace corvessa::app
