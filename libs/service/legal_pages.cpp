/*
 * Creates an HTTP client for the address, fetches the server information and returns its legal
 * addresses; a failure at either step gives nullopt without the reason.
 */
#include "service/legal_pages.h"

#include <optional>

#include "http/auth.h"
#include "service/signin/client_options.h"

namespace corvessa::service {

std::optional<protocol::LegalUrls> legal_pages(std::string_view server_url) {
  auto auth = http::HttpAuth::create(server_url, signin::client_options(std::nullopt));
  if (!auth) return std::nullopt;
  auto info = (*auth)->server_info();
  if (!info) return std::nullopt;
  return info->legal_page_urls();
}

}  // namespace corvessa::service
