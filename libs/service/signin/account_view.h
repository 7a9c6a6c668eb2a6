#pragma once

#include <expected>
#include <memory>
#include <string_view>

#include "protocol/token_store.h"
#include "service/service_error.h"
#include "service/views.h"

namespace corvessa::service::signin {

// The account signed in at `url` with the credentials of `store`, read once.
std::expected<AccountView, ServiceError> account_view(std::string_view url,
                                                      std::shared_ptr<protocol::TokenStore> store);

}  // namespace corvessa::service::signin
