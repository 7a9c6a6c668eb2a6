#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.h"
#include "protocol/auth_methods.h"
#include "service/service_error.h"

namespace corvessa::service::signin {

namespace json = base::json;

// What the sign-in screen learns of a server before the user signs in.
struct ServerInfoView {
  std::optional<std::string> tenant_name;
  std::vector<protocol::AuthMethodInfo> auth_methods;
  std::optional<std::string> password_reset_url;
  // Empty when the server names none.
  std::string min_client_version;
  bool client_supported = false;
  bool browser_login = false;

  static constexpr std::string_view kName = "ServerInfoView";
  static constexpr auto kFields =
      json::fields(json::optional(&ServerInfoView::tenant_name, "tenant_name"),
                   json::required(&ServerInfoView::auth_methods, "auth_methods"),
                   json::optional(&ServerInfoView::password_reset_url, "password_reset_url"),
                   json::required(&ServerInfoView::min_client_version, "min_client_version"),
                   json::required(&ServerInfoView::client_supported, "client_supported"),
                   json::required(&ServerInfoView::browser_login, "browser_login"));

  friend bool operator==(const ServerInfoView&, const ServerInfoView&) = default;
};

// Probes the archive at `url` without signing in.
std::expected<ServerInfoView, ServiceError> check_server(std::string_view url);

}  // namespace corvessa::service::signin
