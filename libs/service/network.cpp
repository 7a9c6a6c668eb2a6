/*
 * Reduces the machine's network addresses to one text, so that comparing two texts shows whether
 * the network changed. fingerprint gets the system's list and frees it once fingerprint_of has
 * copied names and addresses into strings of its own.
 */
#include "service/network.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <vector>

namespace corvessa::service::network {
namespace {

// Dotted decimal or compressed IPv6; none for loopback and other families.
std::optional<std::string> address_text(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address->sa_family == AF_INET) {
    const in_addr& ip = reinterpret_cast<const sockaddr_in*>(address)->sin_addr;
    if ((ntohl(ip.s_addr) >> 24) == 127) return std::nullopt;
    if (::inet_ntop(AF_INET, &ip, text, sizeof text) == nullptr) return std::nullopt;
    return text;
  }
  if (address->sa_family == AF_INET6) {
    const in6_addr& ip = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    if (IN6_IS_ADDR_LOOPBACK(&ip)) return std::nullopt;
    if (::inet_ntop(AF_INET6, &ip, text, sizeof text) == nullptr) return std::nullopt;
    return text;
  }
  return std::nullopt;
}

}  // namespace

std::string fingerprint_of(const ifaddrs* list) {
  std::vector<std::string> entries;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // An interface entry may have no address, and address_text would dereference the null pointer.
    if (entry->ifa_addr == nullptr || (entry->ifa_flags & IFF_RUNNING) == 0) continue;
    if (auto address = address_text(entry->ifa_addr)) {
      entries.push_back(std::string(entry->ifa_name) + "=" + *address);
    }
  }
  // Sorting makes the text independent of the list's order, and std::unique removes only
  // neighbouring repeats.
  std::sort(entries.begin(), entries.end());
  entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
  std::string out;
  for (const std::string& entry : entries) {
    if (!out.empty()) out += ';';
    out += entry;
  }
  return out;
}

std::optional<std::string> fingerprint() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return std::nullopt;
  std::string text = fingerprint_of(list);
  ::freeifaddrs(list);
  return text;
}

}  // namespace corvessa::service::network
