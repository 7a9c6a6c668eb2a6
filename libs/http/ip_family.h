#pragma once

#include <cstddef>
#include <vector>

#include "http/dns_cache.h"

namespace corvessa::http {

// Which addresses a direct route may connect to.
enum class IpFamily { kAny, kV4Only, kV6Only };

// The most addresses one request tries.
inline constexpr std::size_t kMaxAddresses = 16;

bool allows(IpFamily family, bool is_v6);

// The addresses of `family`, in order, at most the first `kMaxAddresses`.
std::vector<SocketAddress> allowed_addresses(const std::vector<SocketAddress>& addresses,
                                             IpFamily family);

}  // namespace corvessa::http
