/*
 * Runs the trash commands through their real table rows and compares whole JSON envelopes. One
 * test keeps the service in its starting state, where no trash can be reached. The fixture's tests
 * start a real service against a loopback archive, so an answer passes from the served HTTP body
 * through the handle to the envelope, and the recorded requests can be checked afterwards.
 */
#include "desktop/commands/trash.h"

#include <gtest/gtest.h>

#include <string>

#include "desktop/bridge/start.h"
#include "desktop/bridge/status.h"
#include "desktop/commands/testing/run_command.h"
#include "desktop/testing/service_app.h"
#include "desktop/testing/test_app.h"

namespace corvessa::desktop::commands {
namespace {

using service::testing::ServiceSetup;
using testing::run_command;

constexpr std::string_view kNoTrash =
    R"({"err":{"kind":"server","code":"not_found","retry_after_s":null}})";

TEST(TrashCommandTest, WithoutARunningServiceThereIsNoTrash) {
  desktop::testing::TestApp t;
  // A slot that is still starting gives no handle, so availability is a plain false and the other
  // two commands fail with kNoTrash.
  t.app->state.slot.with([](Slot& slot) { slot = slot::Starting{}; });
  EXPECT_EQ(run_command(t.app, "trash_available").envelope(), R"({"ok":false})");
  EXPECT_EQ(run_command(t.app, "trash_available", R"({"workspace":"ws-1"})").envelope(),
            R"({"ok":false})");
  EXPECT_EQ(run_command(t.app, "trash_list", R"({"cursor":null})").envelope(), kNoTrash);
  EXPECT_EQ(run_command(t.app, "trash_restore", R"({"ids":["n-1"]})").envelope(), kNoTrash);
}

// Written in the field order of the answer, nulls included, since the tests wrap this same text in
// `{"ok":...}` and compare it exactly.
constexpr std::string_view kFirstPage =
    R"({"items":[{"id":"n-1","kind":"file","name":"lettera.txt",)"
    R"("original_path":"/Documenti/lettera.txt","original_parent_id":"d-1","size":9,)"
    R"("item_count":null,"deleted_at":"2026-12-01T10:00:00Z","deleted_from":"web",)"
    R"("sha256":null}],"next_cursor":"c-2","has_more":true})";
constexpr std::string_view kLastPage = R"({"items":[],"next_cursor":null,"has_more":false})";

class TrashServiceTest : public ::testing::Test {
 protected:
  TrashServiceTest() {
    // The cursor alone picks the page: `c-2`, which the first page hands out as `next_cursor`,
    // gets the last one, and a request without a cursor gets the first.
    s.archive.gate.serve("GET", "/trash", [](const httplib::Request& request, auto& response) {
      const bool next = request.get_param_value("cursor") == "c-2";
      response.set_content(std::string(next ? kLastPage : kFirstPage), "application/json");
    });
    s.archive.gate.serve("POST", "/trash/restore", 200,
                         R"({"results":[{"id":"n-1","status":"restored","restored_items":1},)"
                         R"({"id":"n-9","status":"error","error":"not_found"}]})");
    bridge::start_from_settings(s.t.app);
    // Waits until the service reports a status; a command run earlier could still meet the
    // starting state.
    EXPECT_TRUE(
        ServiceSetup::eventually([&] { return bridge::status(*s.t.app).status.has_value(); }));
  }

  std::vector<http::testing::ReceivedRequest> requests_to(std::string_view path) const {
    std::vector<http::testing::ReceivedRequest> found;
    for (auto& request : s.archive.server.requests()) {
      // Compares the whole path, so `/trash` does not also collect `/trash/restore`; the query is
      // a separate field.
      if (request.path == std::string(ServiceSetup::kApiPath) + std::string(path)) {
        found.push_back(request);
      }
    }
    return found;
  }

  desktop::testing::ServiceApp s;
};

TEST_F(TrashServiceTest, PagesComeFromTheServersTrash) {
  EXPECT_EQ(run_command(s.t.app, "trash_available").envelope(), R"({"ok":true})");
  EXPECT_EQ(run_command(s.t.app, "trash_list", R"({"cursor":null})").envelope(),
            R"({"ok":)" + std::string(kFirstPage) + "}");
  EXPECT_EQ(run_command(s.t.app, "trash_list", R"({"cursor":"c-2"})").envelope(),
            R"({"ok":)" + std::string(kLastPage) + "}");

  // Three commands ran but two requests are expected: trash_available does not fetch a page.
  const auto asked = requests_to("/trash");
  ASSERT_EQ(asked.size(), 2u);
  // The server's page maximum.
  EXPECT_EQ(asked[0].query, "limit=50");
  EXPECT_EQ(asked[1].query, "limit=50&cursor=c-2");
}

TEST_F(TrashServiceTest, ARestoreAnswersEachItemAndIsLogged) {
  const Answer answer = run_command(s.t.app, "trash_restore", R"({"ids":["n-1","n-9"]})");
  // Fields that the served results leave out come back with defaults: `n-9` has no
  // `restored_items` and answers 0, and neither item has `renamed`, which answers false.
  EXPECT_EQ(answer.envelope(),
            R"({"ok":[{"id":"n-1","status":"restored","error":null,"renamed":false,)"
            R"("relocated":false,"restored_items":1,"entry":null},)"
            R"({"id":"n-9","status":"error","error":"not_found","renamed":false,)"
            R"("relocated":false,"restored_items":0,"entry":null}]})");
  // Two ids were sent and one came back restored, hence 1 of 2, logged once for the whole call.
  EXPECT_EQ(s.archive.log_lines_with("ripristino dal cestino: 1 su 2 elementi").size(), 1u);
}

}  // namespace
}  // namespace corvessa::desktop::commands
