/*
 * Turns the clock's seconds into signed milliseconds, capping the seconds first so that the
 * multiplication cannot overflow.
 */
#include "desktop/wall_ms.h"

#include <algorithm>
#include <limits>

namespace corvessa::desktop {

std::int64_t wall_ms(protocol::Clock& clock) {
  constexpr std::uint64_t kMaxSeconds = std::numeric_limits<std::int64_t>::max() / 1000;
  return static_cast<std::int64_t>(std::min(clock.wall_unix_s(), kMaxSeconds)) * 1000;
}

}  // namespace corvessa::desktop
