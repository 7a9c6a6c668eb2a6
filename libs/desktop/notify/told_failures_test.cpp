// Whatever the user sets off from the tray or a page and does not happen
// tells the user so, once; what happens tells nothing.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/commands/testing/run_command.h"
#include "desktop/settings/settings.h"
#include "desktop/testing/test_app.h"
#include "desktop/tray/on_menu.h"

namespace corvessa::desktop {
namespace {

using commands::testing::run_command;

struct Case {
  std::string_view name;
  std::function<void(testing::TestApp&)> arrange;
  std::function<void(testing::TestApp&)> act;
  // How the English notification begins; empty: none.
  std::string_view told;
};

void menu(testing::TestApp& t, std::string_view id) {
  tray::on_menu(t.app, id);
  t.ui->run_all();
}

void command(testing::TestApp& t, std::string_view name, std::string_view args = "{}") {
  (void)run_command(t.app, name, args);
}

void opener_fails(testing::TestApp& t) { t.opener->fail_to_start(); }
void no_folder(testing::TestApp& t) {
  ASSERT_TRUE(settings::update(*t.paths, [](settings::Settings& s) { s.local_root.reset(); }));
}
void no_server(testing::TestApp& t) {
  ASSERT_TRUE(settings::update(*t.paths, [](settings::Settings& s) { s.server_url.reset(); }));
}
void nothing(testing::TestApp&) {}
void reset_at(testing::TestApp& t, std::string url) {
  t.app->state.reset_url.with([&](std::optional<std::string>& reset) { reset = std::move(url); });
}

constexpr std::string_view kFolder = "The folder could not be opened";
constexpr std::string_view kNotRunning = "Sync is not running at the moment";
constexpr std::string_view kPage = "This page cannot be opened now";
constexpr std::string_view kBrowser = "The browser could not be opened";
constexpr std::string_view kRefused = "The link was not opened";

const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      {"menu: folder opens", nothing, [](auto& t) { menu(t, "open_folder"); }, ""},
      {"menu: folder fails", opener_fails, [](auto& t) { menu(t, "open_folder"); }, kFolder},
      {"menu: no folder yet", no_folder, [](auto& t) { menu(t, "open_folder"); }, kFolder},
      {"menu: sync now, no service", nothing, [](auto& t) { menu(t, "sync_now"); }, kNotRunning},
      {"menu: pause, no service", nothing, [](auto& t) { menu(t, "pause"); }, kNotRunning},
      {"menu: resume, no service", nothing, [](auto& t) { menu(t, "resume"); }, kNotRunning},
      {"menu: web site, no address", no_server, [](auto& t) { menu(t, "open_web"); }, kPage},
      {"menu: to-do over plain http",
       [](auto& t) {
         t.app->state.web_todos.with([](std::vector<service::WebTodoItem>& todos) {
           todos = {{protocol::WebLinkKind::kTrash, 1, "http://a.example/cestino"}};
         });
       },
       [](auto& t) { menu(t, "todo.trash"); }, kRefused},
      {"page: folder fails", opener_fails, [](auto& t) { command(t, "open_folder"); }, kFolder},
      {"page: item revealed", nothing,
       [](auto& t) { command(t, "reveal_path", R"({"path":"a.txt"})"); }, ""},
      {"page: reveal fails", opener_fails,
       [](auto& t) { command(t, "reveal_path", R"({"path":"a.txt"})"); }, kFolder},
      {"page: reveal outside the folder", nothing,
       [](auto& t) { command(t, "reveal_path", R"({"path":"../segreto"})"); },
       "The item was not shown"},
      {"page: sync now, no service", nothing,
       [](auto& t) { command(t, "send_command", R"({"command":{"command":"sync_now"}})"); },
       kNotRunning},
      {"page: folders chosen, no service", nothing,
       [](auto& t) { command(t, "set_selection", R"({"onlineOnly":[],"workspaces":{}})"); },
       kNotRunning},
      {"page: link, browser fails", opener_fails,
       [](auto& t) { command(t, "open_link", R"({"url":"https://www.corvessa.it"})"); }, kBrowser},
      {"page: guide, browser fails", opener_fails, [](auto& t) { command(t, "open_guide"); },
       kBrowser},
      {"page: purchase, no address", nothing, [](auto& t) { command(t, "open_purchase"); }, kPage},
      {"page: web link, no address", nothing,
       [](auto& t) { command(t, "open_web_link", R"({"kind":"trash"})"); }, kPage},
      {"page: legal page opens", nothing,
       [](auto& t) { command(t, "open_legal_page", R"({"url":"https://a.example/termini"})"); },
       ""},
      {"page: legal page over plain http", nothing,
       [](auto& t) { command(t, "open_legal_page", R"({"url":"http://a.example/termini"})"); },
       kRefused},
      {"page: legal page, browser fails", opener_fails,
       [](auto& t) { command(t, "open_legal_page", R"({"url":"https://a.example/termini"})"); },
       kBrowser},
      {"page: terms to accept, no address", no_server,
       [](auto& t) { command(t, "open_legal_acceptance"); }, kPage},
      {"page: terms to accept, browser fails", opener_fails,
       [](auto& t) { command(t, "open_legal_acceptance"); }, kBrowser},
      {"page: password reset opens", [](auto& t) { reset_at(t, "https://a.example/reset"); },
       [](auto& t) { command(t, "open_password_reset"); }, ""},
      {"page: password reset over plain http",
       [](auto& t) { reset_at(t, "http://a.example/reset"); },
       [](auto& t) { command(t, "open_password_reset"); }, kRefused},
      {"page: password reset, browser fails",
       [](auto& t) {
         reset_at(t, "https://a.example/reset");
         opener_fails(t);
       },
       [](auto& t) { command(t, "open_password_reset"); }, kBrowser},
      {"page: password reset, none offered", nothing,
       [](auto& t) { command(t, "open_password_reset"); }, "This archive offers no page"},
  };
  return table;
}

TEST(ToldFailuresTest, EveryActionThatDoesNotHappenTellsTheUserOnce) {
  for (const Case& c : cases()) {
    testing::TestApp t;
    t.dir.mkdir("Corvessa");
    t.dir.write("Corvessa/a.txt", "testo");
    ASSERT_TRUE(settings::update(*t.paths, [&](settings::Settings& s) {
      s.language = "en";
      s.notifications = false;
      s.server_url = "https://a.example";
      s.email = "anna@example.it";
      s.local_root = t.dir.at("Corvessa");
    }));
    c.arrange(t);
    c.act(t);
    const auto shown = t.notifier->shown();
    if (c.told.empty()) {
      EXPECT_TRUE(shown.empty()) << c.name << ": " << shown[0].body;
      continue;
    }
    ASSERT_EQ(shown.size(), 1u) << c.name;
    EXPECT_TRUE(shown[0].body.starts_with(c.told)) << c.name << ": " << shown[0].body;
  }
}

}  // namespace
}  // namespace corvessa::desktop
