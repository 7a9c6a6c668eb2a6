#pragma once

#include <expected>

#include "protocol/credentials.h"
#include "protocol/token_store.h"
#include "service/service_error.h"

namespace corvessa::service::signin {

// Saves fresh credentials and reads them back: "keychain" when the store
// kept nothing; success, with a warning, when it holds them only in memory.
std::expected<void, ServiceError> save_checked(protocol::TokenStore& store,
                                               const protocol::StoredCredentials& credentials);

}  // namespace corvessa::service::signin
