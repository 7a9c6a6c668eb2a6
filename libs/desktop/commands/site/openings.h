#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "protocol/account.h"
#include "service/views.h"

// What the site commands open, decided on one status snapshot (none while no
// service runs).
namespace corvessa::desktop::commands::site {

// A page of the archive's site, by its full address.
struct OnSite {
  std::string url;
  friend bool operator==(const OnSite&, const OnSite&) = default;
};
// A path below the configured server address.
struct ServerPage {
  std::string path;
  friend bool operator==(const ServerPage&, const ServerPage&) = default;
};
// Nothing to open.
using Opening = std::variant<std::monostate, OnSite, ServerPage>;

Opening account_settings(const std::optional<service::StatusView>& status);

Opening web_link(const std::optional<service::StatusView>& status, protocol::WebLinkKind kind);

// A remote folder: the address the page was given when it passes the link
// policy with `user_hosts`, else the archive's top folder for the root, else
// the folder's path on the archive's site.
Opening web_folder(const std::optional<service::StatusView>& status,
                   std::optional<std::string_view> parent_id,
                   std::optional<std::string_view> web_url,
                   std::span<const std::string> user_hosts);

// The restore point of a security pause: the upload guard's own, else one
// the account announces, else the archive's top folder when the account has
// restore points.
Opening restore_point(const std::optional<service::StatusView>& status);

}  // namespace corvessa::desktop::commands::site
