/*
 * Decides which page a site command opens, without opening it. The public functions take a status
 * snapshot that may be empty and return a full address, a path on the configured server, or the
 * empty alternative. Addresses from the service must be https without credentials, while one
 * handed in by the page is judged by the link policy. restore_point ends in web_folder as its last
 * resort, and web_folder borrows the site of the first web link when it has no address for the
 * folder.
 */
#include "desktop/commands/site/openings.h"

#include <algorithm>

#include "desktop/links/policy.h"
#include "desktop/links/web_address.h"
#include "service/capabilities.h"

namespace corvessa::desktop::commands::site {
namespace {

// The pointer leads into `status` and is valid only as long as that lives. Null covers both a
// missing status and missing capabilities.
const service::AccountCapabilities* capabilities_of(
    const std::optional<service::StatusView>& status) {
  return status && status->capabilities ? &*status->capabilities : nullptr;
}

bool usable(const std::optional<std::string>& url) {
  return url && links::https_without_credentials(*url);
}

// The site's address taken from the first web link, on `path`.
std::optional<std::string> on_first_link_site(const service::AccountCapabilities& capabilities,
                                              const std::string& path) {
  if (capabilities.web_links.empty()) return std::nullopt;
  const std::string& first = capabilities.web_links.front().url;
  // This check has to precede the parse, whose result is dereferenced without a test of its own.
  if (!links::https_without_credentials(first)) return std::nullopt;
  auto address = links::parse_address(first);
  address->path = path;
  address->query.reset();
  address->fragment.reset();
  return address->text();
}

}  // namespace

Opening account_settings(const std::optional<service::StatusView>& status) {
  if (status && usable(status->account_settings_url)) {
    return OnSite{*status->account_settings_url};
  }
  return ServerPage{"/account-settings"};
}

Opening web_link(const std::optional<service::StatusView>& status, protocol::WebLinkKind kind) {
  const service::AccountCapabilities* capabilities = capabilities_of(status);
  if (capabilities == nullptr) return {};
  const auto& links = capabilities->web_links;
  // Only the first link of the kind counts; if it is unusable, a later one is not tried.
  const auto link = std::ranges::find(links, kind, &protocol::WebLink::kind);
  if (link == links.end() || !links::https_without_credentials(link->url)) return {};
  return OnSite{link->url};
}

Opening web_folder(const std::optional<service::StatusView>& status,
                   std::optional<std::string_view> parent_id,
                   std::optional<std::string_view> web_url,
                   std::span<const std::string> user_hosts) {
  const service::AccountCapabilities* capabilities = capabilities_of(status);
  // The page hands this address in: only the link policy vouches for it.
  if (web_url && links::allowed(*web_url, user_hosts)) return OnSite{std::string(*web_url)};
  // The comparison is on text: absent, "" and "0" are the top, "00" is an ordinary folder id.
  const bool top = !parent_id || parent_id->empty() || *parent_id == "0";
  if (top && capabilities != nullptr && usable(capabilities->root_web_url)) {
    return OnSite{*capabilities->root_web_url};
  }
  const std::string path = service::capabilities::web_folder_path(parent_id.value_or(""));
  if (capabilities != nullptr) {
    if (auto url = on_first_link_site(*capabilities, path)) return OnSite{std::move(*url)};
  }
  return ServerPage{path};
}

Opening restore_point(const std::optional<service::StatusView>& status) {
  if (!status) return {};
  // A restore point known to the guard is final: without a usable address nothing opens, rather
  // than some other restore point.
  if (status->upload_guard && status->upload_guard->restore_point_known) {
    const auto& url = status->upload_guard->restore_point_url;
    return usable(url) ? Opening(OnSite{*url}) : Opening();
  }
  const service::AccountCapabilities* capabilities = capabilities_of(status);
  if (capabilities == nullptr) return {};
  const auto& links = capabilities->web_links;
  const auto link =
      std::ranges::find(links, protocol::WebLinkKind::kRestorePoint, &protocol::WebLink::kind);
  // A link that is found hides the root address here even when its own address is unusable;
  // web_folder below can still reach the root.
  const std::optional<std::string> url =
      link != links.end() ? std::optional(link->url) : capabilities->root_web_url;
  if (usable(url)) return OnSite{*url};
  // With no address from the page there is nothing to check against user hosts, so an empty list
  // will do.
  if (capabilities->restore_point) return web_folder(status, std::nullopt, std::nullopt, {});
  return {};
}

}  // namespace corvessa::desktop::commands::site
