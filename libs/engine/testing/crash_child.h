#pragma once

#include <functional>
#include <string_view>

namespace corvessa::engine::testing {

// Runs `body` in a forked child that ends at once when it passes the named
// crash point of the executor, with no destructor, flush or rollback, as a
// crash would. Gives the child's exit status: `exec::kCrashExitStatus` when
// it reached the point, 0 when `body` returned, -1 when it died otherwise.
// The parent's memory, the in-memory archive included, sees nothing the
// child did; the files it wrote stay.
int run_until_crash(std::string_view point, const std::function<void()>& body);

}  // namespace corvessa::engine::testing
