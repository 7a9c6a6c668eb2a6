/*
 * Reads the account again at intervals and spreads the answer over the fleet and the shared
 * status. refresh_account is the way in; each helper handles one part of the answer, compares it
 * with the value the fleet holds from before, and logs or announces a difference. An unset
 * optional in the fleet means that nothing has been read yet, and the helpers treat that first
 * read differently from a later change. The previous account in AccountReads is replaced at the
 * very end, because the logos are still compared with it.
 */
#include "service/fleet/account_refresh.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "http/http_sync.h"
#include "service/account/logo_update.h"
#include "service/capabilities.h"
#include "service/debug_text.h"
#include "service/log/logfile.h"
#include "service/views.h"

namespace corvessa::service::fleet {
namespace {

using protocol::AccountStatus;

// The modules whose end the user is told of.
constexpr std::string_view kAnnouncedModules[] = {"shared", "trash"};

std::string debug_option(std::optional<bool> value) {
  if (!value) return "None";
  return *value ? "Some(true)" : "Some(false)";
}

bool contains(const std::vector<std::string>& list, std::string_view name) {
  return std::ranges::find(list, name) != list.end();
}

// The callback's result comes back from update(), so the log line is written outside it. A first
// view is stored silently: `differs` needs an earlier one.
void store_account_view(Fleet& fleet, AccountView view) {
  const bool updated = fleet.shared->update([&](Shared& s) {
    auto& stored = s.status.account;
    const bool differs = stored && *stored != view;
    if (!stored || differs) stored = std::move(view);
    return differs;
  });
  if (updated) logfile::write(logfile::kInfo, "dati dell'account aggiornati dal server");
}

void apply_default_sync(Fleet& fleet, std::optional<bool> default_sync) {
  if (default_sync != fleet.workspaces_default_sync) {
    logfile::write(logfile::kInfo,
                   fmt::format("spazi di lavoro nuovi: scelta dell'organizzazione {}",
                               debug_option(default_sync)));
    fleet.workspaces_default_sync = default_sync;
  }
  // Set after each successful read, even when the choice is unset or unchanged.
  fleet.account_seen = true;
}

void apply_kind(Fleet& fleet, AccountKind kind) {
  if (kind == fleet.account_kind) return;
  logfile::write(logfile::kInfo,
                 fmt::format("tipo di account per le protezioni: {}", debug_name(kind)));
  // Stored before apply_protection(), which takes no argument and has to find the new kind in the
  // fleet.
  fleet.account_kind = kind;
  fleet.shared->update([&](Shared& s) { s.status.account_kind = kind; });
  fleet.apply_protection();
}

// Takes the list out of the capabilities first, since they are moved away in the last step.
void apply_capabilities(Fleet& fleet, AccountCapabilities capabilities) {
  std::vector<WebTodoItem> todo = capabilities.web_todo();
  // On the first read an empty list is no news. Later any difference counts, including a list that
  // has become empty, so that the user's view can be cleared.
  const bool announce = fleet.web_todo ? *fleet.web_todo != todo : !todo.empty();
  if (announce) fleet.emit_notice(std::nullopt, std::nullopt, ServiceNotice::WebTodo{todo});
  fleet.web_todo = std::move(todo);
  fleet.shared->update([&](Shared& s) { s.status.capabilities = std::move(capabilities); });
}

// Returning early also keeps the last non-empty list as the one to compare with. After {shared,
// workspaces}, {} and {workspaces}, the third read still announces "shared".
void apply_features(Fleet& fleet, const std::vector<std::string>& features) {
  // An empty list names no restriction: nothing was switched off.
  if (features.empty()) return;
  // The first list is just the starting point and announces nothing.
  if (fleet.features) {
    for (std::string_view module : kAnnouncedModules) {
      if (!contains(*fleet.features, module) || contains(features, module)) continue;
      logfile::write(logfile::kInfo, fmt::format("funzione spenta: {}", module));
      fleet.emit_notice(std::nullopt, std::nullopt,
                        ServiceNotice::ModuleDisabled{.module = std::string(module)});
    }
  }
  fleet.features = features;
}

// An unset `stored` differs from both values, so the first read logs the state even when it is
// off.
void switch_to(std::optional<bool>& stored, bool on, std::string_view what,
               std::string_view state) {
  if (stored != on) logfile::write(logfile::kInfo, fmt::format("{} {}", what, state));
  stored = on;
}

// An empty feature list restricts nothing: the switch stays as it was (on
// before any read), and only a module list can still turn it off.
bool plesk_switch(const Fleet& fleet, const AccountStatus& account) {
  if (!account.features.empty()) return account.plesk_backup_enabled();
  const std::optional<bool> listed = account.module_on("plesk_backup");
  if (listed && !*listed) return false;
  return fleet.plesk_enabled.value_or(true);
}

// Each block settles the switch first, then tears down what is off, then updates the view. The
// disable and remove calls run on every read while a module is off, not just on the change, so
// they must put up with being repeated.
void apply_switches(Fleet& fleet, const AccountStatus& account) {
  const protocol::ServerInfo* server = fleet.server ? &*fleet.server : nullptr;

  const bool spaces = account.workspaces_enabled(server);
  switch_to(fleet.workspaces_enabled, spaces, "spazi di lavoro", spaces ? "attivi" : "non attivi");
  if (!spaces) fleet.disable_workspaces();
  fleet.update_ws_view();

  const bool shares = account.shared_enabled(server);
  switch_to(fleet.shares_enabled, shares, "cartelle condivise", shares ? "attive" : "non attive");
  if (!shares) fleet.disable_shares();
  fleet.update_shares_view();

  // Must be worked out before switch_to overwrites plesk_enabled, which it may fall back on.
  const bool plesk = plesk_switch(fleet, account);
  switch_to(fleet.plesk_enabled, plesk, "cartella Backup Plesk",
            plesk ? "disponibile" : "non disponibile");
  // Asked again once the module is back.
  if (!plesk) {
    fleet.plesk_folder = PleskNotAsked{};
    fleet.remove_plesk(PleskRemoval::kUnavailable);
  }
  fleet.update_plesk_view();
}

void refresh_logos(Fleet& fleet, const AccountReads& reads, const AccountStatus& account,
                   const LogoOwner& owner, const LogoFetch& fetch) {
  // True on the first read as well, when there is no earlier account.
  const bool changed = !reads.last || *reads.last != account;
  auto variant = [&](bool dark, const std::optional<protocol::AccountLogo>& logo) {
    return account::logo::update(
        owner.data_dir, dark, owner.server_url, owner.email, logo, changed,
        [&](std::optional<std::string_view> known) { return fetch(known, dark); });
  };
  // Both variants are settled before update(), so no request to the server runs inside its
  // callback.
  std::optional<std::string> light = variant(false, account.logo);
  std::optional<std::string> dark = variant(true, account.logo_dark);
  fleet.shared->update([&](Shared& s) {
    s.status.logo = std::move(light);
    s.status.logo_dark = std::move(dark);
  });
}

}  // namespace

// Holds the client by reference: it must outlive the returned function.
LogoFetch logo_fetch(http::HttpSync& client) {
  return [&client](std::optional<std::string_view> known, bool dark) {
    return client.account_logo(known, dark);
  };
}

void refresh_account(Fleet& fleet, AccountReads& reads, const LoopTiming& timing,
                     std::uint64_t now_ms, const LogoOwner& owner, const LogoFetch& fetch) {
  if (now_ms < reads.next_at_ms) return;
  // Moved on before the read, so a failed one also waits the full interval instead of being
  // repeated at once.
  reads.next_at_ms = now_ms + 2 * timing.poll_base_ms;
  auto read = fleet.client->account();
  if (!read) {
    logfile::write(logfile::kWarn,
                   fmt::format("lettura dei dati dell'account non riuscita: {}",
                               debug::bare_text(protocol::to_string(read.error()))));
    return;
  }
  const AccountStatus& account = *read;
  const protocol::ServerInfo* server = fleet.server ? &*fleet.server : nullptr;

  store_account_view(fleet, AccountView::from(account));
  fleet.main.set_root_web_url(account.root_web_url);
  apply_default_sync(fleet, account.workspaces_default_sync);
  AccountCapabilities capabilities = AccountCapabilities::from_account(account, server);
  // Needs `capabilities` whole, so it comes before the move in the next step.
  apply_kind(fleet, capabilities.kind);
  apply_capabilities(fleet, std::move(capabilities));
  apply_features(fleet, account.features);
  apply_switches(fleet, account);
  if (fetch) refresh_logos(fleet, reads, account, owner, fetch);
  // Last, because `account` refers to *read and refresh_logos needs the old value.
  reads.last = std::move(*read);
}

}  // namespace corvessa::service::fleet
