/*
 * Maps the id of a chosen menu item to its action. Fixed ids are compared one by one and lead to
 * the main window, a service command, the site or the folder; ids with the to-do prefix are
 * resolved against the current list. The ids must match those `build_menu` gives out, and one that
 * matches nothing falls through every branch.
 */
#include "desktop/tray/on_menu.h"

#include <optional>
#include <string>
#include <vector>

#include "base/json/enum.h"
#include "desktop/bridge/status.h"
#include "desktop/commands/folder.h"
#include "desktop/links/policy.h"
#include "desktop/links/site_link.h"
#include "desktop/notify/notify.h"
#include "desktop/window/main_window.h"
#include "service/commands.h"
#include "service/web_todo.h"

namespace corvessa::desktop::tray {
namespace {

// `build_menu` writes the same prefix as a literal, so the two change together.
constexpr std::string_view kTodoPrefix = "todo.";

using service::Command;

std::optional<std::string> todo_url(App& app, std::string_view kind) {
  return app.state.web_todos.with(
      [&](const std::vector<service::WebTodoItem>& todos) -> std::optional<std::string> {
        for (const service::WebTodoItem& item : todos) {
          // The first entry of a kind wins, and its address is copied out, so it outlasts a change
          // of the list.
          if (base::json::enum_name(item.kind) == kind) return item.url;
        }
        return std::nullopt;
      });
}

void open_todo(const std::shared_ptr<App>& app, std::string_view kind) {
  // The list may have changed since the menu was built.
  const std::optional<std::string> url = todo_url(*app, kind);
  if (!url) return;
  // The address comes from the to-do list, so it is opened only if this check accepts it;
  // otherwise the user gets a notification and nothing opens.
  if (!links::https_without_credentials(*url)) {
    notify::show_answer(*app, "notification.link_refused");
    return;
  }
  (void)links::open_on_site(app, *url);
}

}  // namespace

void on_menu(const std::shared_ptr<App>& handle, std::string_view id) {
  App& app = *handle;
  if (id == "quit") {
    main_window::quit(app);
  } else if (id == "pause") {
    bridge::send_from(app, Command::Pause{}, bridge::CommandSource::kTrayMenu);
  } else if (id == "resume") {
    bridge::send_from(app, Command::Resume{}, bridge::CommandSource::kTrayMenu);
  } else if (id == "logout") {
    main_window::navigate(app, "logout");
  } else if (id == "open_app") {
    main_window::show(app);
  } else if (id == "open_web") {
    (void)links::open_server_page(handle, "/");
  } else if (id == "sync_now") {
    bridge::send_from(app, Command::SyncNow{}, bridge::CommandSource::kTrayMenu);
  } else if (id == "settings") {
    main_window::navigate(app, "settings");
  } else if (id == "open_folder") {
    commands::open_folder_impl(app);
  } else if (id.starts_with(kTodoPrefix)) {
    open_todo(handle, id.substr(kTodoPrefix.size()));
  }
}

}  // namespace corvessa::desktop::tray
