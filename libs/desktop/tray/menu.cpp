/*
 * Turns a view and the web to-do list into the tray menu, top to bottom. Fixed labels come from
 * the catalogue by item id, and the ids are what `on_menu` receives when an item is chosen, so a
 * renamed id needs a new text key and a matching branch there.
 */
#include "desktop/tray/menu.h"

#include <string>
#include <string_view>
#include <vector>

#include "base/json/enum.h"
#include "desktop/text/ui_text.h"
#include "service/web_todo.h"

namespace corvessa::desktop::tray {
namespace {

// The id doubles as the end of the text key: "quit" takes "tray.quit".
TrayMenuItem fixed(std::string_view id, ui_text::Lang lang, bool enabled) {
  return {std::string(id), ui_text::tr(lang, "tray." + std::string(id)), enabled};
}

TrayMenuItem todo(const service::WebTodoItem& item, ui_text::Lang lang) {
  const std::string kind(base::json::enum_name(item.kind));
  const std::string page = ui_text::tr(lang, "web_links." + kind);
  const std::string count = std::to_string(item.count);
  return {"todo." + kind, ui_text::tr(lang, "tray.web_todo", {{"page", page}, {"count", count}}),
          true};
}

}  // namespace

TrayMenu build_menu(App& app, const TrayView& view, ui_text::Lang lang) {
  // Copied out, so the labels are made after `with` has returned.
  const std::vector<service::WebTodoItem> todos =
      app.state.web_todos.with([](const std::vector<service::WebTodoItem>& list) { return list; });
  // An item left at its defaults is the separator.
  const TrayMenuItem separator;

  TrayMenu menu;
  menu.push_back({"status", view.text, false});
  menu.push_back(separator);
  menu.push_back(fixed("open_app", lang, true));
  menu.push_back(fixed("open_folder", lang, view.running));
  menu.push_back(fixed("open_web", lang, view.running));
  for (const service::WebTodoItem& item : todos) menu.push_back(todo(item, lang));
  menu.push_back(separator);
  menu.push_back(fixed("sync_now", lang, view.running && !view.paused));
  menu.push_back(fixed("settings", lang, true));
  if (view.signed_in) menu.push_back(fixed("logout", lang, true));
  menu.push_back(separator);
  menu.push_back(fixed(view.paused ? "resume" : "pause", lang, view.running));
  menu.push_back(fixed("quit", lang, true));
  return menu;
}

}  // namespace corvessa::desktop::tray
