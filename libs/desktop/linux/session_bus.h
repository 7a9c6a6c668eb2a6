#pragma once

#include "service/signin/session_bus.h"

namespace corvessa::desktop::linux {

using service::signin::connect_session_bus;

}  // namespace corvessa::desktop::linux
