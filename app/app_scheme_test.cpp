/*
 * Checks the app scheme from both sides: is_app_page directly, and the serving through a real web
 * view. The view tests build a TestShell, open its main page and run scripts there with call_js,
 * whose answer comes back as JSON text to compare. In this way the status, headers and policy are
 * judged as a page meets them, and storage both on the page and on disk.
 */
#include "app/app_scheme.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/testing/gtk_loop.h"
#include "app/testing/test_shell.h"
#include "base/json/write.h"
#include "desktop/start/app_config.h"

namespace corvessa::app {
namespace {

using testing::call_js;
using testing::LoadWatch;
using testing::run_until;

TEST(AppSchemeTest, TellsTheApplicationsPagesFromOthers) {
  for (const char* uri : {"app://corvessa/", "app://corvessa/index.html", "app://corvessa/?x"}) {
    EXPECT_TRUE(is_app_page(uri)) << uri;
  }
  // The near misses: no slash after the host, a longer host that begins the same, another host,
  // another scheme, and capitals, as the comparison is exact.
  for (const char* uri : {"app://corvessa", "app://corvessa.example/", "app://other/",
                          "http://corvessa/", "about:blank", "", "APP://corvessa/"}) {
    EXPECT_FALSE(is_app_page(uri)) << uri;
  }
}

TEST(AppSchemeTest, ServesTheBundleWithItsTypesAndThePagesPolicy) {
  testing::TestShell shell;
  WebKitWebView* view = shell.open_main();

  // Written as a JSON string, the policy carries its own quotes and escapes and can be spliced
  // into the expected answer.
  const std::string csp = base::json::write_compact(desktop::app_config::kContentSecurityPolicy);
  EXPECT_EQ(call_js(view, R"(
    const got = [];
    for (const path of ['/', '/index.html', '/app.js', '/app.css']) {
      const response = await fetch(path);
      got.push([response.status, response.headers.get('content-type'),
                response.headers.get('content-security-policy')]);
    }
    return got;)"),
            R"([[200,"text/html",)" + csp + R"(],[200,"text/html",)" + csp +
                R"(],[200,"text/javascript",)" + csp + R"(],[200,"text/css",)" + csp + "]]");

  // Paths match whole: a trailing slash or a longer suffix on a bundled name is another path, and
  // only "/" stands for a second name.
  EXPECT_EQ(call_js(view, R"(
    const statuses = [];
    for (const path of ['/missing.js', '/index.html/', '/app.js.map'])
      statuses.push((await fetch(path)).status);
    return statuses;)"),
            "[404,404,404]");
  // Another host of the scheme is not the application.
  EXPECT_EQ(call_js(view, R"(
    try { return (await fetch('app://other/index.html')).status; }
    catch (error) { return 'refused'; })"),
            R"("refused")");
}

TEST(AppSchemeTest, ServesTheNoticesThePackagesInstall) {
  testing::TestShell shell;
  WebKitWebView* view = shell.open_main();
  // The text is encoded again to count UTF-8 bytes, as the file's size does; a JavaScript string's
  // length would count UTF-16 units. The filter keeps the names not found, so an empty list is the
  // pass, and a leading newline asks that the name begin a line.
  const std::string answer = call_js(view, R"(
    const text = await (await fetch('/avvisi-terze-parti.txt')).text();
    const named = ['react 19.3.1 (MIT)', '\ncurl, ', '\nopenssl, ', '\nsqlite3, ', '\ngtk+3.0, ',
                   '\nwebkit2gtk, ', '\nicu, ', '\nglib2.0, ', '\nlibsecret, ']
        .filter((name) => !text.includes(name));
    return [new TextEncoder().encode(text).length, named];)");
  const auto size = std::filesystem::file_size(CORVESSA_NOTICES);
  EXPECT_EQ(answer, "[" + std::to_string(size) + ",[]]");
}

TEST(AppSchemeTest, ThePageRunsItsOwnScriptsButNoInlineOrEvaluatedCode) {
  testing::TestShell shell;
  WebKitWebView* view = shell.open_main();

  // The page's module runs as the load ends: give it a moment to name itself.
  EXPECT_EQ(call_js(view, R"(
    for (let i = 0; i < 100 && !document.title; i++) await new Promise((r) => setTimeout(r, 50));
    return document.title;)"),
            R"("Corvessa")");
  // An inline script runs during append when the policy lets it, so the flag can be read straight
  // after. A refused eval throws EvalError.
  EXPECT_EQ(call_js(view, R"(
    const inline = document.createElement('script');
    inline.textContent = 'window.inlineRan = true;';
    document.body.append(inline);
    let evaluated = 'ran';
    try { eval('1'); } catch (error) { evaluated = error.name; }
    return [window.inlineRan === true, evaluated];)"),
            R"([false,"EvalError"])");
}

TEST(AppSchemeTest, LocalStorageIsKeptInTheDataFolder) {
  testing::TestShell shell;
  WebKitWebView* view = shell.open_main();
  // Not "language": the page sets that one from the settings at every start.
  ASSERT_EQ(call_js(view, "localStorage.setItem('kept', 'yes'); return true;"), "true");

  WebKitWebsiteDataManager* data =
      webkit_web_context_get_website_data_manager(webkit_web_view_get_context(view));
  // An ephemeral manager would keep the storage in memory and lose it with the process.
  EXPECT_FALSE(webkit_website_data_manager_is_ephemeral(data));
  const std::filesystem::path base = shell.dir.at("data/webview");
  EXPECT_EQ(webkit_website_data_manager_get_base_data_directory(data), base.string());

  LoadWatch watch(view);
  webkit_web_view_reload(view);
  ASSERT_TRUE(watch.wait());
  EXPECT_EQ(call_js(view, "return localStorage.getItem('kept');"), R"("yes")");
  // Written out for the next run.
  EXPECT_TRUE(run_until([&] {
    // With the error code, a folder that does not exist yet gives an empty walk instead of an
    // exception, and the next poll looks again.
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(base, error)) {
      if (entry.path().string().find("localstorage") != std::string::npos) return true;
    }
    return false;
  }));
}

}  // namespace
}  // namespace corvessa::app
