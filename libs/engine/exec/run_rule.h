#pragma once

#include "engine/exec/cycle.h"

namespace corvessa::engine::exec {

// Whether `run_until_idle` stops after this cycle: it ended early, or it got
// nothing done. Nothing done covers nothing left to do, only mass-held
// changes and a pause for lack of space, but also a lasting wait, a file the
// server is still scanning and a failure without a retry time, which another
// cycle at once would only repeat; the next round or a local change resumes.
inline bool ends_run(const Cycle& cycle) {
  return cycle.aborted || cycle.stopped || cycle.done == 0;
}

}  // namespace corvessa::engine::exec
