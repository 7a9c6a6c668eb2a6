/*
 * Drives real web views to check the bridge from end to end: a page calls invoke, the message
 * passes the token and page checks, a dispatcher answers and the page reads the result.
 * BridgedView pairs one view with a scripted dispatcher that records its calls, while TestShell
 * brings the program's own dispatcher and events. Answers and events arrive through the GTK loop,
 * so tests wait with run_until for what should come, and run the loop for a fixed time to show
 * that nothing does.
 */
#include "app/bridge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app_scheme.h"
#include "app/gtk_ui_thread.h"
#include "app/testing/gtk_loop.h"
#include "app/testing/test_shell.h"
#include "app/web_context.h"
#include "base/json/parse.h"
#include "base/json/write.h"

namespace corvessa::app {
namespace {

using testing::call_js;
using testing::LoadWatch;
using testing::run_until;
using testing::test_application;

// A view of its own with a scripted dispatcher, and what that dispatcher saw.
class BridgedView {
 public:
  // With no `dispatch` given, each invoke is recorded in `seen_` as its command, arguments and
  // window, and answered with its own arguments under "echo". A dispatcher passed in replaces
  // this, and `seen_` then stays empty.
  explicit BridgedView(DispatchFn dispatch = nullptr, FirstScreenFn first_screen = nullptr)
      : context_(new_web_context(std::nullopt)),
        ui_(std::make_shared<GtkUiThread>(G_APPLICATION(test_application()))) {
    if (!dispatch) {
      dispatch = [this](desktop::Invoke& invoke) {
        seen_.push_back(invoke.command + " " + base::json::write_compact(invoke.args) + " " +
                        invoke.window);
        invoke.reply.answer(desktop::Answer::success(base::json::Object{{"echo", invoke.args}}));
        return true;
      };
    }
    // new_bridged_view hands over a floating reference; sinking it makes this object the owner,
    // which the unref in the destructor relies on.
    view_ = WEBKIT_WEB_VIEW(
        g_object_ref_sink(new_bridged_view(context_, "main", ui_, dispatch, first_screen)));
  }
  ~BridgedView() {
    g_object_unref(view_);
    g_object_unref(context_);
  }

  // Loads `html` as if it came from `base`, and waits for it.
  void load(const std::string& html, const char* base) {
    // The watch exists before the load begins, so that the end of the load cannot be missed. A
    // failed ASSERT leaves only this helper, and the test goes on after it.
    LoadWatch watch(view_);
    webkit_web_view_load_html(view_, html.c_str(), base);
    ASSERT_TRUE(watch.wait());
  }
  void load_app_page() {
    LoadWatch watch(view_);
    webkit_web_view_load_uri(view_, std::string(kStartPage).c_str());
    ASSERT_TRUE(watch.wait());
  }

  WebKitWebView* view() const { return view_; }
  const std::vector<std::string>& seen() const { return seen_; }

 private:
  WebKitWebContext* context_;
  std::shared_ptr<GtkUiThread> ui_;
  WebKitWebView* view_ = nullptr;
  std::vector<std::string> seen_;
};

// What the page gets from one invoke: {"ok": result} or {"err": error}.
constexpr char kInvokeStatus[] = R"(
  try {
    return {ok: await window.__CORVESSA__.invoke(command, args)};
  } catch (error) {
    return {err: error};
  })";

// `command` is quoted as a JSON string, but `args` goes into the script as source and must be a
// JavaScript expression, such as {"url": 5}. The two names set here are the ones kInvokeStatus
// reads.
std::string invoke_in(WebKitWebView* view, const std::string& command, const std::string& args) {
  return call_js(view, "const command = " + base::json::write_compact(command) +
                           "; const args = " + args + ";" + kInvokeStatus);
}

TEST(AppBridgeTest, AnInvokeReachesTheDispatcherWithItsWindowAndGetsItsAnswer) {
  BridgedView page;
  page.load_app_page();

  // call_js gives back JSON text, so a string result keeps its quotes.
  EXPECT_EQ(call_js(page.view(), "return window.__CORVESSA__.label;"), R"("main")");
  EXPECT_EQ(invoke_in(page.view(), "check_server", R"({"url": "https://a.example"})"),
            R"({"ok":{"echo":{"url":"https://a.example"}}})");
  // The page's own start-up calls arrive beside it.
  EXPECT_EQ(std::ranges::count(page.seen(), R"(check_server {"url":"https://a.example"} main)"), 1);
}

// The dispatcher returns before the answer has to exist: it moves the reply out of the invoke, and
// a worker thread answers it while the test waits inside invoke_in.
TEST(AppBridgeTest, AnAnswerFromAnotherThreadArrives) {
  std::vector<std::thread> workers;
  BridgedView page([&](desktop::Invoke& invoke) {
    workers.emplace_back([reply = std::move(invoke.reply)]() mutable {
      reply.answer(
          desktop::Answer::failure(service::ServiceError(service::ServiceError::Kind::kInternal)));
    });
    // True says the reply is taken care of; false would make the bridge answer the one just moved
    // away.
    return true;
  });
  page.load_app_page();

  EXPECT_EQ(invoke_in(page.view(), "logout", "{}"), R"({"err":{"kind":"internal"}})");
  // Start-up calls of the page may have added workers too, so every thread is joined and not just
  // that of `logout`.
  for (std::thread& worker : workers) worker.join();
}

TEST(AppBridgeTest, AnUnknownCommandIsRejectedWithAPlainString) {
  BridgedView page([](desktop::Invoke&) { return false; });
  page.load_app_page();

  EXPECT_EQ(invoke_in(page.view(), "no_such_command", "{}"),
            R"({"err":"unknown command: no_such_command"})");
}

TEST(AppBridgeTest, TheProgramsDispatcherAnswersThePage) {
  testing::TestShell shell;
  WebKitWebView* view = shell.open_main();

  // A bad argument is the dispatcher's own plain-string rejection.
  auto bad = base::json::parse(invoke_in(view, "check_server", R"({"url": 5})"));
  ASSERT_TRUE(bad.has_value());
  const base::json::Value* error = bad->find("err");
  ASSERT_NE(error, nullptr);
  EXPECT_NE(error->as_string(), nullptr);

  // The status answers either way, and an error is a ServiceError object.
  auto status = base::json::parse(invoke_in(view, "status", "{}"));
  ASSERT_TRUE(status.has_value());
  if (const base::json::Value* failure = status->find("err")) {
    EXPECT_NE(failure->find("kind"), nullptr) << base::json::write_compact(*status);
  } else {
    ASSERT_NE(status->find("ok"), nullptr);
    EXPECT_NE(status->find("ok")->find("configured"), nullptr);
  }
}

// What one message posted straight to the handler brings back, or "silent"
// when nothing comes within a short wait.
constexpr char kPostDirectly[] = R"(
  const handler = window.webkit?.messageHandlers?.corvessa;
  if (!handler) return 'no handler';
  const answer = handler.postMessage({cmd: 'status', args: {}}).then(
      (value) => value === undefined ? 'unanswered' : value, (error) => 'failed: ' + error);
  const silence = new Promise((resolve) => setTimeout(() => resolve('silent'), 500));
  return await Promise.race([answer, silence]);)";

TEST(AppBridgeTest, APageOfAnotherOriginGetsNoBridgeAndNoAnswer) {
  BridgedView page;
  page.load("<p>elsewhere</p>", "http://127.0.0.1/");

  // The script that builds window.__CORVESSA__ is injected only in app pages, while the message
  // handler is there for this page too. Its message is dropped and the promise settles with
  // undefined, which kPostDirectly tells apart from 'silent'.
  EXPECT_EQ(call_js(page.view(), "return typeof window.__CORVESSA__;"), R"("undefined")");
  EXPECT_EQ(call_js(page.view(), kPostDirectly), R"("unanswered")");
  EXPECT_TRUE(page.seen().empty());
}

// A sandbox without allow-same-origin gives the frame an opaque origin. The frame waits for a
// message, looks for the bridge, posts to the handler without a token and reports both findings to
// its parent.
TEST(AppBridgeTest, ASubframeGetsNoBridgeAndNoAnswer) {
  BridgedView page;
  // A frame of no origin inside a page of the application's own.
  page.load(R"(<iframe sandbox="allow-scripts" srcdoc="<script>
      window.addEventListener('message', async () => {
        const bridge = typeof window.__CORVESSA__;
        const handler = window.webkit?.messageHandlers?.corvessa;
        const answer = !handler ? 'no handler' : await Promise.race([
            handler.postMessage({cmd: 'status', args: {}}).then(
                (value) => value === undefined ? 'unanswered' : JSON.stringify(value)),
            new Promise((resolve) => setTimeout(() => resolve('silent'), 500))]);
        parent.postMessage(bridge + ' ' + answer, '*');
      });</script>"></iframe>)",
            "app://corvessa/");

  // The listener is in place before the ping goes out, so the frame's report is not missed. The
  // frame gives up on an answer after 500 ms, well inside the 5000 ms allowed here.
  const std::string outcome = call_js(page.view(), R"(
    return await new Promise((resolve) => {
      window.addEventListener('message', (event) => resolve(event.data));
      document.querySelector('iframe').contentWindow.postMessage('ping', '*');
      setTimeout(() => resolve('frame never reported'), 5000);
    });)");
  // The handler is reachable from every frame: only the token keeps it shut.
  EXPECT_EQ(outcome, R"("undefined unanswered")");
  EXPECT_TRUE(page.seen().empty());

  // The main frame of the same page is answered.
  EXPECT_EQ(invoke_in(page.view(), "status", "{}"), R"({"ok":{"echo":{}}})");
  // This html makes no start-up calls, so the single entry is the main frame's own.
  EXPECT_EQ(page.seen().size(), 1u);
}

TEST(AppBridgeTest, EveryCallOfThePageGetsOneAnswerItCanRead) {
  BridgedView page;
  page.load_app_page();
  const char* const args[] = {R"({"text": "\ud800"})", R"({"n": 1e400})", R"({"n": -1e400})",
                              R"({"deep": [[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]})"};
  for (const char* arg : args) {
    const std::string outcome = call_js(page.view(), std::string("const args = ") + arg + R"(;
      try {
        return {ok: await window.__CORVESSA__.invoke('status', args)};
      } catch (error) {
        return {err: typeof error === 'string' ? error : 'thrown: ' + error};
      })");
    auto parsed = base::json::parse(outcome);
    ASSERT_TRUE(parsed.has_value()) << arg << " " << outcome;
    const base::json::Value* error = parsed->find("err");
    if (error != nullptr) {
      ASSERT_NE(error->as_string(), nullptr) << arg;
      EXPECT_FALSE(error->as_string()->starts_with("thrown")) << arg << " " << outcome;
    } else {
      EXPECT_NE(parsed->find("ok"), nullptr) << arg << " " << outcome;
    }
  }
}

// A page tells a changed answer from the same one by its text.
TEST(AppBridgeTest, AnAnswerReachesThePageWithItsMembersInTheirOrder) {
  // The names are out of alphabetical order at every level, so a copy that sorted them on the way
  // would show.
  const base::json::Value answer = base::json::Object{
      {"zeta", 1},  {"alpha", base::json::Object{{"y", true}, {"b", "x"}, {"k", nullptr}}},
      {"mu", 2},    {"delta", base::json::Array{base::json::Object{{"q", 1}, {"c", 2}}}},
      {"beta", 3},  {"omega", 4},
      {"gamma", 5}, {"eta", 6}};
  BridgedView page([&](desktop::Invoke& invoke) {
    invoke.reply.answer(desktop::Answer::success(answer));
    return true;
  });
  page.load_app_page();
  // JSON.stringify follows the order in which an object got its members, and call_js wraps that
  // text as a JSON string, hence the parse before comparing.
  for (int call = 0; call < 5; ++call) {
    auto text = base::json::parse(
        call_js(page.view(), "return JSON.stringify(await window.__CORVESSA__.invoke('status'));"));
    ASSERT_TRUE(text.has_value());
    ASSERT_NE(text->as_string(), nullptr);
    EXPECT_EQ(*text->as_string(), base::json::write_compact(answer)) << "call " << call;
  }
}

TEST(AppBridgeTest, APageScriptThatReplacesTheHandlerNeverSeesTheToken) {
  BridgedView page;
  page.load_app_page();
  // Both ways of replacing postMessage are tried, and either may throw, so each has its own try.
  // The invoke that follows must still reach the dispatcher: 'nothing' shows that the replacement
  // saw no message, and the echoed probe that the real handler answered.
  const std::string outcome = call_js(page.view(), R"(
    const handler = window.webkit.messageHandlers.corvessa;
    let stolen = 'nothing';
    const replacement = (message) => {
      stolen = String(message && message.token);
      return Promise.resolve({ok: 'replaced'});
    };
    try { handler.postMessage = replacement; } catch (error) {}
    try {
      Object.defineProperty(handler, 'postMessage', {value: replacement});
    } catch (error) {}
    const answer = await window.__CORVESSA__.invoke('status', {probe: 1});
    return stolen + ' ' + JSON.stringify(answer);)");
  EXPECT_EQ(outcome, R"("nothing {\"echo\":{\"probe\":1}}")");
  // The page's own start-up calls arrive beside it, at their own pace.
  EXPECT_EQ(std::ranges::count(page.seen(), R"(status {"probe":1} main)"), 1);
}

// `told` counts the calls of first_screen. The fixed waits of 300 ms check that no call came,
// where run_until has no condition to wait for.
TEST(AppBridgeTest, APageTellsItsFirstScreenOnceWhenItsRootFirstHoldsSomething) {
  int told = 0;
  BridgedView page(nullptr, [&] { ++told; });
  page.load(R"(<div id="root"></div>)", "app://corvessa/");
  // Until something shows, a page holds nothing to open a window on.
  testing::run_for(std::chrono::milliseconds(300));
  EXPECT_EQ(told, 0);

  call_js(page.view(), R"(
    document.getElementById('root').append(document.createElement('main'));
    return true;)");
  EXPECT_TRUE(run_until([&] { return told == 1; }));
  call_js(page.view(), R"(
    document.getElementById('root').append(document.createElement('aside'));
    return true;)");
  testing::run_for(std::chrono::milliseconds(300));
  EXPECT_EQ(told, 1);

  // A page whose root already holds its screen tells it as it loads.
  page.load(R"(<div id="root"><main>Corvessa</main></div>)", "app://corvessa/");
  EXPECT_TRUE(run_until([&] { return told == 2; }));
  // Pages elsewhere have no say.
  page.load(R"(<div id="root"><main>elsewhere</main></div>)", "http://127.0.0.1/");
  testing::run_for(std::chrono::milliseconds(300));
  EXPECT_EQ(told, 2);
}

TEST(AppBridgeTest, EventsReachTheListenersOfAnAppPageInOrder) {
  testing::TestShell shell;
  WebKitWebView* view = shell.open_main();
  // Three entries are due from two events: one for navigate and two for update-status, since the
  // listener that throws adds nothing and must not keep the last one from running. `stop` is kept
  // on window because each call_js script has its own scope.
  ASSERT_EQ(call_js(view, R"(
    window.received = [];
    window.__CORVESSA__.listen('navigate', (screen) => received.push(['navigate', screen]));
    const stop = window.__CORVESSA__.listen('update-status', (none) => received.push(['update', none]));
    window.__CORVESSA__.listen('update-status', () => { throw new Error('one bad screen'); });
    window.__CORVESSA__.listen('update-status', () => received.push(['still delivered']));
    window.stopUpdates = stop;
    return true;)"),
            "true");

  shell.shell.app()->events->emit("navigate", "settings");
  shell.shell.app()->events->emit("update-status");
  ASSERT_TRUE(run_until([&] { return call_js(view, "return received.length;") == "3"; }));
  EXPECT_EQ(call_js(view, "return received;"),
            R"([["navigate","settings"],["update",null],["still delivered"]])");

  // Ended subscriptions get nothing more.
  call_js(view, "window.stopUpdates(); return true;");
  // The update listener that is left and the navigate listener add one entry each, so 3 + 2 = 5,
  // and slice(3) leaves out the earlier three.
  shell.shell.app()->events->emit("update-status");
  shell.shell.app()->events->emit("navigate", "logout");
  ASSERT_TRUE(run_until([&] { return call_js(view, "return received.length;") == "5"; }));
  EXPECT_EQ(call_js(view, "return received.slice(3);"),
            R"([["still delivered"],["navigate","logout"]])");
}

// The page lists, in window.received, every update event and screen it gets.
bool record_updates_and_screens(WebKitWebView* view) {
  return call_js(view, R"(
    window.received = [];
    window.__CORVESSA__.listen('update-status', () => received.push('update'));
    window.__CORVESSA__.listen('navigate', (screen) => received.push(screen));
    return true;)") == "true";
}

// The events emitted so far have been handed to the pages that get them: a
// task posted after an emit runs after its delivery.
bool events_delivered(testing::TestShell& shell) {
  bool delivered = false;
  shell.shell.app()->ui->post([&] { delivered = true; });
  return run_until([&] { return delivered; });
}

TEST(AppBridgeTest, AHiddenPageGetsNoEventsUntilShown) {
  testing::TestShell shell;
  WebKitWebView* view = shell.open_main();
  ASSERT_TRUE(record_updates_and_screens(view));
  GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view));

  gtk_widget_hide(window);
  shell.shell.app()->events->emit("update-status");
  // Without this wait the window could be shown again before the update is handled, and the event
  // would then meet a visible page.
  ASSERT_TRUE(events_delivered(shell));

  gtk_widget_show(window);
  // The screen sent after showing marks the end of the wait: as it must be the only entry, the
  // update sent while hidden was dropped and not kept for later.
  shell.shell.app()->events->emit("navigate", "settings");
  ASSERT_TRUE(run_until([&] { return call_js(view, "return received.length;") == "1"; }));
  EXPECT_EQ(call_js(view, "return received;"), R"(["settings"])");
}

// The screen asked for while the page was hidden, as when the tray's menu
// opens the settings: the page shows it once its window shows, and only it.
TEST(AppBridgeTest, AHiddenPageGetsTheLastScreenAskedForWhenShown) {
  testing::TestShell shell;
  WebKitWebView* view = shell.open_main();
  ASSERT_TRUE(record_updates_and_screens(view));
  GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view));

  gtk_widget_hide(window);
  // Of these three only `settings` is to survive: it replaces `logout` as the last screen, and the
  // update is not kept.
  shell.shell.app()->events->emit("navigate", "logout");
  shell.shell.app()->events->emit("update-status");
  shell.shell.app()->events->emit("navigate", "settings");
  ASSERT_TRUE(events_delivered(shell));
  EXPECT_EQ(call_js(view, "return received;"), "[]");

  gtk_widget_show(window);
  ASSERT_TRUE(run_until([&] { return call_js(view, "return received.length;") == "1"; }));
  EXPECT_EQ(call_js(view, "return received;"), R"(["settings"])");
  // Delivered once: showing again brings nothing more.
  gtk_widget_hide(window);
  gtk_widget_show(window);
  // This update serves as a marker: had showing again repeated `settings`, the list would hold it
  // twice.
  shell.shell.app()->events->emit("update-status");
  ASSERT_TRUE(run_until([&] { return call_js(view, "return received.length;") == "2"; }));
  EXPECT_EQ(call_js(view, "return received;"), R"(["settings","update"])");
}

}  // namespace
}  // namespace corvessa::app
