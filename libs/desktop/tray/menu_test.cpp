/*
 * Builds menus from hand-made views and compares them as short strings, so order, separators and
 * disabled items show in one list. Labels are checked apart, on single items. The views leave out
 * the fields that should stay false, and the to-do list is set straight in the application's
 * state.
 */
#include "desktop/tray/menu.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/testing/test_app.h"
#include "service/web_todo.h"

namespace corvessa::desktop::tray {
namespace {

using ::testing::ElementsAre;
using Lang = ui_text::Lang;

// "id" for an enabled item, "(id)" for a disabled one, "-" for a separator.
std::vector<std::string> shape(const TrayMenu& menu) {
  std::vector<std::string> out;
  for (const TrayMenuItem& item : menu) {
    if (item.separator()) {
      out.push_back("-");
    } else {
      out.push_back(item.enabled ? item.id : "(" + item.id + ")");
    }
  }
  return out;
}

// The pointer reaches into `menu` and is good only while that menu lives. Null means no such id.
const TrayMenuItem* find(const TrayMenu& menu, std::string_view id) {
  for (const TrayMenuItem& item : menu) {
    if (item.id == id) return &item;
  }
  return nullptr;
}

class MenuTest : public ::testing::Test {
 protected:
  // Takes the to-dos from the fixture's application, so these must be set before the call.
  TrayMenu menu(TrayView view, Lang lang = Lang::kEn) { return build_menu(*t.app, view, lang); }

  testing::TestApp t;
};

TEST_F(MenuTest, ARunningServiceOffersEverything) {
  // `paused` is left false, so sync is enabled and the last group offers pause.
  const TrayMenu m = menu({.text = "Up to date", .running = true, .signed_in = true});
  EXPECT_THAT(shape(m), ElementsAre("(status)", "-", "open_app", "open_folder", "open_web", "-",
                                    "sync_now", "settings", "logout", "-", "pause", "quit"));
  EXPECT_EQ(m[0].label, "Up to date");
  EXPECT_EQ(find(m, "open_web")->label, "Open the archive in the browser");
  EXPECT_EQ(find(m, "quit")->label, "Quit");
}

TEST_F(MenuTest, PausedByTheUserOffersResumeAndNoSync) {
  const TrayMenu m =
      menu({.text = "x", .paused = true, .running = true, .signed_in = true}, Lang::kIt);
  // Sync needs running and not paused; pause or resume needs only running, so resume stays enabled
  // here.
  EXPECT_THAT(shape(m), ElementsAre("(status)", "-", "open_app", "open_folder", "open_web", "-",
                                    "(sync_now)", "settings", "logout", "-", "resume", "quit"));
  EXPECT_EQ(find(m, "resume")->label, "Riprendi");
}

TEST_F(MenuTest, WithoutAServiceOnlyTheWindowsSettingsAndQuitWork) {
  // Neither running nor signed in: the entries tied to the service are disabled but keep their
  // place, while logout is left out.
  const TrayMenu m = menu({.text = "Not signed in"});
  // No logout without an account, but the separator before pause stays.
  EXPECT_THAT(shape(m), ElementsAre("(status)", "-", "open_app", "(open_folder)", "(open_web)", "-",
                                    "(sync_now)", "settings", "-", "(pause)", "quit"));
}

TEST_F(MenuTest, WebToDosComeAfterTheSiteInListOrder) {
  t.app->state.web_todos.with([](std::vector<service::WebTodoItem>& todos) {
    todos = {{protocol::WebLinkKind::kApprovals, 3, "https://a.example/approve"},
             {protocol::WebLinkKind::kTrash, 12, "https://a.example/trash"}};
  });
  // Not signed in, so the list has no logout; the to-dos appear regardless.
  const TrayMenu m = menu({.text = "x", .running = true});
  EXPECT_THAT(shape(m),
              ElementsAre("(status)", "-", "open_app", "open_folder", "open_web", "todo.approvals",
                          "todo.trash", "-", "sync_now", "settings", "-", "pause", "quit"));
  // The page name comes from "web_links.approvals" and goes with the count into one sentence
  // shared by all kinds.
  EXPECT_EQ(find(m, "todo.approvals")->label, "To approve (3) on the website");
  EXPECT_EQ(find(m, "todo.trash")->label, "Trash (12) on the website");
}

}  // namespace
}  // namespace corvessa::desktop::tray
