#pragma once

namespace corvessa::desktop::linux {

// Gives the memory the allocator keeps free back to the system. A sync's
// transfer threads each leave an arena of freed memory behind, which
// nothing else would return; a few milliseconds, so only after a burst.
void return_free_memory();

}  // namespace corvessa::desktop::linux
