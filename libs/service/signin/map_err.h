#pragma once

#include <string_view>

#include "protocol/error.h"
#include "service/service_error.h"

namespace corvessa::service::signin {

// The service error of a sign-in call's failure: a time-out is
// "server_not_responding"; "client_too_old" without a minimum version asks
// the server at `url` for it.
ServiceError map_err(std::string_view url, protocol::ClientError error);

}  // namespace corvessa::service::signin
