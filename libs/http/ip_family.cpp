/*
 * Picks the addresses a connection may try by IP version, keeping their order.
 */
#include "http/ip_family.h"

namespace corvessa::http {

bool allows(IpFamily family, bool is_v6) {
  switch (family) {
    case IpFamily::kV4Only:
      return !is_v6;
    case IpFamily::kV6Only:
      return is_v6;
    case IpFamily::kAny:
      break;
  }
  return true;
}

std::vector<SocketAddress> allowed_addresses(const std::vector<SocketAddress>& addresses,
                                             IpFamily family) {
  std::vector<SocketAddress> kept;
  for (const SocketAddress& address : addresses) {
    // The cap counts kept addresses, so refused ones earlier in the list do not use up a place.
    if (kept.size() == kMaxAddresses) break;
    if (allows(family, address.is_v6())) kept.push_back(address);
  }
  return kept;
}

}  // namespace corvessa::http
