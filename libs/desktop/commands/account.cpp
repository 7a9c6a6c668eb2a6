/*
 * Answers the page's commands about legal pages, password reset, sign-out and the keyring. The
 * addresses legal_pages fetches are kept in app.state.legal_urls, where may_open looks them up
 * when the page hands one back, so a host the link policy does not know opens only after that
 * fetch. Pages are opened through one helper that tells the user when the browser fails. Only
 * logout can answer with a failure; the other commands report trouble as null, false or an outcome
 * inside a success.
 */
#include "desktop/commands/account.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>
#include <variant>

#include "base/unicode.h"
#include "desktop/bridge/config.h"
#include "desktop/bridge/start.h"
#include "desktop/bridge/status.h"
#include "desktop/commands/site.h"
#include "desktop/links/open.h"
#include "desktop/links/policy.h"
#include "desktop/links/site_url.h"
#include "desktop/links/web_address.h"
#include "desktop/notify/notify.h"
#include "desktop/settings/settings.h"
#include "desktop/signin/logout.h"
#include "http/url.h"
#include "service/commands.h"
#include "service/legal_pages.h"
#include "service/log/logfile.h"

namespace corvessa::desktop::commands {
namespace {

namespace json = base::json;
using service::ServiceError;
using service::signin::SecretFixOutcome;

// How long the keyring's prompt may stay open.
constexpr std::chrono::seconds kFixDeadline{120};

std::optional<std::string> optional_text(const Args& args, std::string_view key) {
  const std::string* text = args.find<std::string>(key);
  return text != nullptr ? std::optional(*text) : std::nullopt;
}

// Credentials that only lived in memory while the keyring was unusable go
// into it now; a failure is remembered by the token store.
void save_again(App& app) {
  const std::optional<PendingLogin> account = current_account(app);
  if (!account) return;
  auto store = bridge::token_store(app, account->server_url, account->email);
  // load also gives back credentials the process kept when an earlier save failed; saving the same
  // value once more is what carries them into the keyring.
  if (std::optional<protocol::StoredCredentials> credentials = store->load()) {
    store->save(*credentials);
  }
}

// Empty texts and addresses already kept are skipped, so repeated fetches do not make the list
// grow. may_open compares whole strings, so a kept page opens only in the exact spelling given
// here.
void remember_legal_urls(App& app, const protocol::LegalUrls& urls) {
  std::vector<std::string> given = {urls.terms, urls.privacy, urls.cookies, urls.acceptable_use};
  if (urls.acceptance) given.push_back(*urls.acceptance);
  app.state.legal_urls.with([&](std::vector<std::string>& kept) {
    for (std::string& url : given) {
      if (!url.empty() && std::ranges::find(kept, url) == kept.end())
        kept.push_back(std::move(url));
    }
  });
}

// A browser that does not start leaves the user waiting for nothing.
bool opened(App& app, const std::string& url) {
  if (app.opener->open(url)) return true;
  notify::show_answer(app, "notification.browser_failed");
  return false;
}

// An address the page hands back is opened only when an archive gave it as a
// legal page, or when the link policy allows it, the archive `server` names
// counted among the user's hosts.
bool may_open(App& app, const std::string& url, const std::optional<std::string>& server) {
  // Checked before the kept list, so an http address or one with a user name is refused even when
  // an archive gave it as a legal page.
  if (!links::https_without_credentials(url)) return false;
  const bool given = app.state.legal_urls.with([&](const std::vector<std::string>& kept) {
    return std::ranges::find(kept, url) != kept.end();
  });
  if (given) return true;
  std::vector<std::string> hosts = links::user_hosts(app);
  if (const auto site = links::site_url(site_server(app, server), "")) {
    if (const auto address = links::parse_address(*site)) {
      hosts.push_back(http::ascii_lower(address->host));
    }
  }
  return links::allowed(url, hosts);
}

// True only while the slot holds a ServiceError of this kind; a running service, or any other
// content, makes get_if null and reads as false.
bool start_failed_on_keyring(App& app) {
  return app.state.slot.with([](const Slot& slot) {
    const auto* error = std::get_if<ServiceError>(&slot);
    return error != nullptr && error->kind() == ServiceError::Kind::kKeychainUnavailable;
  });
}

}  // namespace

// Blankness is judged on a trimmed copy, but the text comes back as given: " \t" falls through to
// the settings, while " altro.example.it " keeps its spaces for site_url to handle.
std::string site_server(App& app, const std::optional<std::string>& server) {
  if (server && !base::unicode::trim(*server).empty()) return *server;
  return settings::load(*app.paths).server_url.value_or("");
}

json::Value legal_page_map(const protocol::LegalUrls& urls) {
  return json::Object{{"cookie", urls.cookies},
                      {"privacy", urls.privacy},
                      {"rules", urls.acceptable_use},
                      {"terms", urls.terms}};
}

Answer legal_pages(CommandContext& context, const Args& args) {
  const std::optional<std::string> address =
      links::site_url(site_server(*context.app, optional_text(args, "server")), "");
  if (!address) return Answer::success(nullptr);
  const std::optional<protocol::LegalUrls> urls = service::legal_pages(*address);
  if (!urls) return Answer::success(nullptr);
  // Must happen before the answer leaves: the page may hand one of these addresses straight back,
  // and open_legal_page would refuse it on a host unknown to the policy.
  remember_legal_urls(*context.app, *urls);
  return Answer::success(legal_page_map(*urls));
}

Answer open_legal_page(CommandContext& context, const Args& args) {
  const std::string& url = args.get<std::string>("url");
  // With no server passed, only the configured archive's host is added to the user's hosts.
  if (!may_open(*context.app, url, std::nullopt)) {
    service::logfile::warn("link non ammesso, non aperto: " + links::loggable(url));
    notify::show_answer(*context.app, "notification.link_refused");
    return Answer::success(false);
  }
  return Answer::success(opened(*context.app, url));
}

Answer open_legal_acceptance(CommandContext& context, const Args& args) {
  App& app = *context.app;
  const std::optional<std::string> server = optional_text(args, "server");
  std::optional<std::string> target;
  if (const std::string* url = args.find<std::string>("url");
      url != nullptr && may_open(app, *url, server)) {
    target = *url;
  } else {
    target = links::site_url(site_server(app, server), "");
  }
  if (!target) {
    notify::show_answer(app, "notification.page_unavailable");
    return Answer::success(false);
  }
  const bool started = opened(app, *target);
  // The service looks for the acceptance again whether the browser started
  // or not: the user may open the page by other means.
  bridge::send(app, service::Command::LegalPageOpened{});
  return Answer::success(started);
}

Answer logout(CommandContext& context, const Args&) {
  auto result = signin::logout(*context.app);
  if (!result) return Answer::failure(result.error());
  return Answer::success(nullptr);
}

Answer keychain_status(CommandContext& context, const Args&) {
  App& app = *context.app;
  KeychainStatus status;
  // With no current account there is no save that could have failed, so `saved` keeps its default
  // of true.
  if (const std::optional<PendingLogin> account = current_account(app)) {
    status.saved =
        !bridge::token_store(app, account->server_url, account->email)->last_save_failed();
  }
  status.state = service::signin::secret_state();
  return Answer::success(json::to_value(status));
}

Answer keychain_fix(CommandContext& context, const Args& args) {
  const std::string& action = args.get<std::string>("action");
  // Any other action, such as "retry", raises no prompt and goes straight to the saving below.
  if (action == "create" || action == "unlock") {
    const SecretFixOutcome outcome = service::signin::secret_fix(action == "unlock", kFixDeadline);
    // A prompt that did not end in kDone returns here, before anything is saved or restarted.
    if (outcome != SecretFixOutcome::kDone) return Answer::success(json::to_value(outcome));
  }
  // Saving comes before the restart, so the kept credentials have had their chance to reach the
  // keyring when the service starts. A start that failed for another reason, such as the network,
  // is left in the slot as it is.
  save_again(*context.app);
  if (start_failed_on_keyring(*context.app)) bridge::start_from_settings(context.app);
  return Answer::success(json::to_value(SecretFixOutcome::kDone));
}

// The answer is null in every case; a page that is missing, refused or not opened is told to the
// user by a notification only.
Answer open_password_reset(CommandContext& context, const Args&) {
  const std::optional<std::string> url = context.app->state.reset_url.with(
      [](const std::optional<std::string>& reset_url) { return reset_url; });
  if (!url) {
    notify::show_answer(*context.app, "notification.reset_unavailable");
    return Answer::success(nullptr);
  }
  // The archive announced the page itself, and a user who forgot the password
  // has no account yet whose host the link policy could know.
  if (links::https_without_credentials(*url)) {
    (void)opened(*context.app, *url);
  } else {
    service::logfile::warn("link non ammesso, non aperto: " + links::loggable(*url));
    notify::show_answer(*context.app, "notification.link_refused");
  }
  return Answer::success(nullptr);
}

}  // namespace corvessa::desktop::commands
