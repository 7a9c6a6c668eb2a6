/*
 * Turns link commands into opened pages. A handler reads its arguments, takes a status snapshot or
 * the saved settings, and ends in links::open with a full address, in links::open_on_site, or in
 * links::open_server_page with a path. Where the service's status decides the target, the
 * functions of site/openings choose it and the local open() carries the result out. Some commands
 * pass on the boolean of the link call, others answer null and leave the page without an outcome.
 * The logo and account lookups open nothing and work from the saved settings.
 */
#include "desktop/commands/site.h"

#include <string>
#include <string_view>
#include <variant>

#include "desktop/bridge/status.h"
#include "desktop/commands/site/openings.h"
#include "desktop/links/open.h"
#include "desktop/links/policy.h"
#include "desktop/links/site_link.h"
#include "desktop/links/site_url.h"
#include "desktop/notify/notify.h"
#include "desktop/settings/settings.h"
#include "service/account/logo_cache.h"

namespace corvessa::desktop::commands {
namespace {

constexpr std::string_view kDesktopGuidePath = "/guida/app-desktop";
constexpr std::string_view kSharedGuidePath = "/guida/cartelle-condivise-app-desktop";
constexpr std::string_view kDefaultGuide = "https://archivio.nestavio.it/guida/app-desktop";
constexpr std::string_view kDownloadPage = "https://corvessa.it/download";

std::optional<service::StatusView> snapshot(App& app) { return bridge::status(app).status; }

// On the server's web site when the link policy lets its address through,
// else the default guide: the page may name any server.
bool open_guide_at(App& app, std::string_view server, std::string_view path) {
  std::string url = links::site_url(server, path).value_or(std::string(kDefaultGuide));
  // The policy judges the finished address, so a well-formed one on a host the user has no account
  // with is replaced too.
  if (!links::allowed(url, links::user_hosts(app))) url = kDefaultGuide;
  return links::open(app, url);
}

// An empty string stands for no configured server; open_guide_at then ends at the default guide.
std::string configured_server(App& app) {
  return settings::load(*app.paths).server_url.value_or("");
}

// Takes the shared handle, not a reference to the app, because site links run on threads that hold
// their own clone of it.
bool open(const std::shared_ptr<App>& app, const site::Opening& opening) {
  if (const auto* page = std::get_if<site::OnSite>(&opening)) {
    return links::open_on_site(app, page->url);
  }
  if (const auto* page = std::get_if<site::ServerPage>(&opening)) {
    return links::open_server_page(app, page->path);
  }
  // Just the empty alternative is left here: the user gets a notice and the caller false.
  notify::show_answer(*app, "notification.page_unavailable");
  return false;
}

}  // namespace

Answer open_link(CommandContext& context, const Args& args) {
  return Answer::success(links::open(*context.app, args.get<std::string>("url")));
}

Answer open_guide(CommandContext& context, const Args& args) {
  // A null or absent "server" means the configured one. A given server that is refused leads to
  // the default guide, not back to the configured server.
  const std::string* server = args.find<std::string>("server");
  return Answer::success(open_guide_at(
      *context.app, server ? *server : configured_server(*context.app), kDesktopGuidePath));
}

Answer open_shared_guide(CommandContext& context, const Args&) {
  return Answer::success(
      open_guide_at(*context.app, configured_server(*context.app), kSharedGuidePath));
}

Answer open_server_page(CommandContext& context, const Args& args) {
  const std::string& page = args.get<std::string>("page");
  // Names are compared exactly, so "Devices" opens nothing and answers false.
  if (page == "devices") {
    return Answer::success(links::open_server_page(context.app, "/account-settings"));
  }
  if (page == "trash") return Answer::success(links::open_server_page(context.app, "/drive/trash"));
  return Answer::success(false);
}

Answer open_web(CommandContext& context, const Args&) {
  links::open_server_page(context.app, "/");
  return Answer::success(nullptr);
}

Answer open_account_settings(CommandContext& context, const Args&) {
  // account_settings returns an address or a server path in each case, so the notice for an empty
  // opening is not reached from here.
  return Answer::success(open(context.app, site::account_settings(snapshot(*context.app))));
}

Answer open_web_link(CommandContext& context, const Args& args) {
  const auto kind = args.get<protocol::WebLinkKind>("kind");
  return Answer::success(open(context.app, site::web_link(snapshot(*context.app), kind)));
}

Answer open_web_folder(CommandContext& context, const Args& args) {
  // The views point into strings owned by args, which outlives the call; the returned opening
  // holds its own copies.
  const auto as_view = [](const std::string* text) {
    return text ? std::optional<std::string_view>(*text) : std::nullopt;
  };
  const site::Opening opening =
      site::web_folder(snapshot(*context.app), as_view(args.find<std::string>("parentId")),
                       as_view(args.find<std::string>("webUrl")), links::user_hosts(*context.app));
  return Answer::success(open(context.app, opening));
}

Answer open_restore_point(CommandContext& context, const Args&) {
  return Answer::success(open(context.app, site::restore_point(snapshot(*context.app))));
}

Answer open_purchase(CommandContext& context, const Args&) {
  const auto status = snapshot(*context.app);
  // The order matters: each test makes the next dereference valid. A gap at any level gives the
  // notice, and the answer is null either way.
  if (status && status->capabilities && status->capabilities->purchase_url) {
    links::open(*context.app, *status->capabilities->purchase_url);
  } else {
    notify::show_answer(*context.app, "notification.page_unavailable");
  }
  return Answer::success(nullptr);
}

Answer open_download_page(CommandContext& context, const Args&) {
  links::open(*context.app, kDownloadPage);
  return Answer::success(nullptr);
}

Answer account_logo(CommandContext& context, const Args& args) {
  const settings::Settings settings = settings::load(*context.app->paths);
  const auto data_dir = context.app->paths->data_dir();
  // A saved logo is looked up by server and email together, so a half-configured account has none.
  if (!settings.server_url || !settings.email || !data_dir) return Answer::success(nullptr);
  const bool* dark = args.find<bool>("dark");
  // An absent "dark" asks for the light logo. A saved light logo does not stand in for a missing
  // dark one.
  const auto logo = service::account::logo::load(data_dir->string(), dark != nullptr && *dark,
                                                 *settings.server_url, *settings.email);
  if (!logo) return Answer::success(nullptr);
  return Answer::success(service::account::logo::data_url(logo->first, logo->second));
}

std::optional<PendingLogin> current_account(App& app) {
  const settings::Settings settings = settings::load(*app.paths);
  // Both values must be set; a server without an email falls through to the pending sign-in.
  if (settings.server_url && settings.email) {
    return PendingLogin{.server_url = *settings.server_url, .email = *settings.email};
  }
  // The lambda returns by value, so the caller gets a copy and no reference into the shared state.
  return app.state.pending_login.with(
      [](const std::optional<PendingLogin>& login) { return login; });
}

}  // namespace corvessa::desktop::commands
