#pragma once

#include <cstdint>

#include "protocol/clock.h"

namespace corvessa::desktop::commands {

// Milliseconds since the epoch, to the clock's second, as the settings store
// instants.
std::int64_t wall_ms(protocol::Clock& clock);

}  // namespace corvessa::desktop::commands
