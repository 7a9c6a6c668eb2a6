#pragma once

#include <cstdint>

#include "protocol/clock.h"

namespace corvessa::desktop {

// Milliseconds since the epoch, to the clock's second, as the settings and
// the lists store instants.
std::int64_t wall_ms(protocol::Clock& clock);

}  // namespace corvessa::desktop
