#pragma once

#include <cstdint>
#include <optional>

#include "service/watch/event.h"

namespace corvessa::service::watch {

// The kind an inotify event with `mask` reports; none for the kernel's
// bookkeeping (a dropped watch).
std::optional<EventKind> kind_of(std::uint32_t mask);

}  // namespace corvessa::service::watch
