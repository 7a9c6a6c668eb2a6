#pragma once

#include <ifaddrs.h>

#include <optional>
#include <string>

// Lets the service loop notice that the computer changed network.
namespace corvessa::service::network {

// "name=address" of every running interface's address other than loopback,
// sorted, without repeats, joined by ";"; the empty text when there is none.
// None when the interfaces cannot be listed.
std::optional<std::string> fingerprint();

// The same text for a list as getifaddrs gives it.
std::string fingerprint_of(const ifaddrs* list);

}  // namespace corvessa::service::network
