#pragma once

#include "desktop/dispatch/reply.h"
#include "service/service_error.h"

namespace corvessa::desktop::commands {

// A command answers "internal" until its body is written.
inline Answer not_built() {
  return Answer::failure(service::ServiceError(service::ServiceError::Kind::kInternal));
}

}  // namespace corvessa::desktop::commands
