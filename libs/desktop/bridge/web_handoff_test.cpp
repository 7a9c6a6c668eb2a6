/*
 * Checks the hand-off against a local archive server whose answer can be delayed. `serve` installs
 * the answer, starts the service from the settings and waits until its status can be read, so that
 * a client is there to borrow. The tests cover a slot without a service, an answer in time and one
 * that comes too late.
 */
#include "desktop/bridge/web_handoff.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "desktop/bridge/start.h"
#include "desktop/bridge/status.h"
#include "desktop/testing/service_app.h"
#include "desktop/testing/test_app.h"
#include "service/testing/service_setup.h"

namespace corvessa::desktop::bridge {
namespace {

using FallbackKind = http::HandoffFallback::Kind;
using service::testing::ServiceSetup;

class WebHandoffTest : public ::testing::Test {
 protected:
  // Answers the hand-off after `delay` with a one-time address of the archive.
  void serve(std::chrono::milliseconds delay) {
    s.archive.server.on("POST", "/archivio/api/v1/desktop/web-handoff",
                        [this, delay](const httplib::Request&, httplib::Response& response) {
                          std::this_thread::sleep_for(delay);
                          response.set_content(R"({"url":")" + once() + R"("})",
                                               "application/json");
                        });
    start_from_settings(s.t.app);
    // The start runs on its own; a hand-off asked before the service is in the slot would get
    // `kNotSignedIn`.
    ASSERT_TRUE(ServiceSetup::eventually([&] { return status(*s.t.app).status.has_value(); }));
  }
  std::string once() const { return s.archive.server.url("/accesso?c=1"); }

  testing::ServiceApp s;
};

TEST_F(WebHandoffTest, WithoutARunningServiceThereIsNoSignInToHandOff) {
  EXPECT_EQ(web_handoff(*s.t.app, "/drive", std::chrono::seconds(3)),
            std::unexpected(http::HandoffFallback{.kind = FallbackKind::kNotSignedIn}));
  s.t.app->state.slot.with([](Slot& slot) { slot = slot::Starting{}; });
  EXPECT_EQ(web_handoff(*s.t.app, "/drive", std::chrono::seconds(3)),
            std::unexpected(http::HandoffFallback{.kind = FallbackKind::kNotSignedIn}));
  s.t.app->state.slot.with([](Slot& slot) { slot = slot::Stopped{}; });
  // The refusal is decided from the slot alone, so nothing may have reached the server.
  EXPECT_TRUE(s.archive.server.requests().empty());
}

TEST_F(WebHandoffTest, AnAnswerInTimeIsTheOneTimeAddress) {
  serve(std::chrono::milliseconds(0));
  EXPECT_EQ(web_handoff(*s.t.app, "/drive?x=1", std::chrono::seconds(3)), once());
}

TEST_F(WebHandoffTest, AClientSlowerThanTheLimitGivesTheTimeOutAtTheLimit) {
  // The server takes 2,000 ms and the caller allows 300. Returning in under 1,500 ms shows that
  // the wait ended at the limit and not with the server's answer.
  serve(std::chrono::milliseconds(2'000));
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(web_handoff(*s.t.app, "/drive", std::chrono::milliseconds(300)),
            std::unexpected(http::HandoffFallback{.kind = FallbackKind::kTimedOut}));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(1'500));
}

}  // namespace
}  // namespace corvessa::desktop::bridge
