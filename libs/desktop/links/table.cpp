/*
 * Gives the pages their table of links: a fixed set of addresses, some of them swapped for the
 * user's own. An override is written into the row of a kind the table already has, so the settings
 * can change an address but neither add nor remove a kind. The result goes out as one flat JSON
 * object.
 */
#include "desktop/links/table.h"

#include <vector>

#include "desktop/links/policy.h"
#include "desktop/settings/settings.h"

namespace corvessa::desktop::links {
namespace {

Links built_in() {
  return {.urls = {
              {"company", "https://www.tarvello.it"},
              {"guide", "https://www.corvessa.it/app"},
              {"privacy", "https://www.corvessa.it/privacy"},
              {"provider", "https://www.nestavio.it"},
              {"support", "https://www.nestavio.it/assistenza"},
              {"troubleshooting", "https://www.corvessa.it/app/problemi"},
              {"website", "https://www.corvessa.it"},
          }};
}

}  // namespace

base::json::Value Links::to_json() const {
  base::json::Object members;
  for (const auto& [kind, url] : urls) members.emplace_back(kind, url);
  return members;
}

Links links(App& app) {
  Links table = built_in();
  const std::vector<std::string> hosts = user_hosts(app);
  const settings::Settings settings = settings::load(*app.paths);
  if (!settings.links) return table;
  for (const auto& [kind, url] : *settings.links) {
    auto row = table.urls.find(kind);
    // A refused address keeps the built-in one, so a kind is never left without a link.
    if (row != table.urls.end() && allowed(url, hosts)) row->second = url;
  }
  return table;
}

}  // namespace corvessa::desktop::links
