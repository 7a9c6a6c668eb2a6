#pragma once

#include "service/fleet/round.h"

namespace corvessa::service::fleet {

// The round's outcome so far after one more engine's `next`. A failure
// outweighs maintenance, and of two the longer Retry-After wins; of two
// maintenance waits the shorter wins, so that the first engine back retries.
// Only the personal engine stops a round: a stopped `so_far` stays, and a
// stopped `next` is handled where it stops and changes nothing here.
RoundOutcome merge_outcome(const RoundOutcome& so_far, const RoundOutcome& next);

}  // namespace corvessa::service::fleet
