#include "service/signin/map_err.h"

#include <fmt/format.h>

#include <utility>

#include "http/auth.h"
#include "http/transport.h"
#include "service/log/logfile.h"
#include "service/signin/client_options.h"

namespace corvessa::service::signin {

ServiceError map_err(std::string_view url, protocol::ClientError error) {
  if (http::is_timeout(error)) {
    logfile::warn(
        fmt::format("accesso: nessuna risposta dal server ({})", protocol::to_string(error)));
    return ServiceError(ServiceError::Kind::kServerNotResponding);
  }
  ServiceError mapped = ServiceError::from(std::move(error));
  const ServiceError::ClientTooOld* too_old = mapped.client_too_old();
  if (too_old == nullptr || !too_old->min_version.empty()) return mapped;
  auto auth = http::HttpAuth::create(url, login_client_options(std::nullopt));
  if (!auth) return mapped;
  auto info = (*auth)->server_info();
  if (!info) return mapped;
  return ServiceError::ClientTooOld{std::move(info->min_client_version)};
}

}  // namespace corvessa::service::signin
