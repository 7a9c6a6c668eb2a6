/*
 * Asks a server to describe itself before sign-in and turns the answer into a `ServerInfoView`.
 * check_server() creates an HTTP client for the url, probes once, and maps a failure of either
 * step to a `ServiceError`. A server that answers but wants a newer client is still a success,
 * with `client_supported` false.
 */
#include "service/signin/server_check.h"

#include <utility>

#include "http/auth.h"
#include "service/signin/client_options.h"
#include "service/signin/map_err.h"
#include "service/version.h"

namespace corvessa::service::signin {
namespace {

ServiceError from_probe(std::string_view url, http::ProbeError verdict) {
  using Kind = http::ProbeError::Kind;
  switch (verdict.kind) {
    case Kind::kNotSupported:
      return ServiceError(ServiceError::Kind::kServerNotSupported);
    case Kind::kTooOld:
      return ServiceError(ServiceError::Kind::kServerTooOld);
    case Kind::kNotArchivio:
      return ServiceError(ServiceError::Kind::kNotArchivio);
    case Kind::kForbidden:
      return ServiceError(ServiceError::Kind::kServerForbidden);
    // kClient alone leaves the switch, since its cause lies in `error` and not in the kind;
    // without an error it ends as kInternal.
    case Kind::kClient:
      break;
  }
  if (!verdict.error) return ServiceError(ServiceError::Kind::kInternal);
  return map_err(url, std::move(*verdict.error));
}

}  // namespace

std::expected<ServerInfoView, ServiceError> check_server(std::string_view url) {
  auto auth = http::HttpAuth::create(url, login_client_options(std::nullopt));
  if (!auth) return std::unexpected(ServiceError::from(std::move(auth.error())));
  auto info = (*auth)->probe_server_info();
  if (!info) return std::unexpected(from_probe(url, std::move(info.error())));
  // Both flags are worked out before the return moves the version and the methods out of `info`.
  const bool supported = version_at_least(kClientVersion, info->min_client_version);
  const bool browser_login = info->browser_login_enabled();
  return ServerInfoView{.tenant_name = std::move(info->tenant_name),
                        .auth_methods = std::move(info->auth_methods),
                        .password_reset_url = std::move(info->password_reset_url),
                        .min_client_version = std::move(info->min_client_version),
                        .client_supported = supported,
                        .browser_login = browser_login};
}

}  // namespace corvessa::service::signin
