/*
 * Builds a client for the address and token store, asks it for the account and turns the answer or
 * the failure into the service's own types.
 */
#include "service/signin/account_view.h"

#include <utility>

#include "http/http_sync.h"
#include "service/signin/client_options.h"
#include "service/signin/map_err.h"

namespace corvessa::service::signin {

std::expected<AccountView, ServiceError> account_view(std::string_view url,
                                                      std::shared_ptr<protocol::TokenStore> store) {
  // No device information goes along, unlike in the browser sign-in.
  auto client = http::HttpSync::create(url, login_client_options(std::nullopt), std::move(store));
  if (!client) return std::unexpected(ServiceError::from(std::move(client.error())));
  auto account = (*client)->account();
  if (!account) return std::unexpected(map_err(url, std::move(account.error())));
  return AccountView::from(std::move(*account));
}

}  // namespace corvessa::service::signin
