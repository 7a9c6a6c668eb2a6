/*
 * Checks that the address filter keeps the order, goes by the socket family rather than the
 * written form, and stops at the limit.
 */
#include "http/ip_family.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvessa::http {
namespace {

// Gives every address the same port, so the compared lists can differ only in their ips.
std::vector<SocketAddress> addresses(const std::vector<std::string>& ips) {
  std::vector<SocketAddress> out;
  for (const std::string& ip : ips) out.push_back({.ip = ip, .port = 443});
  return out;
}

TEST(IpFamily, KeepsTheAllowedAddressesInOrder) {
  const auto mixed = addresses({"2001:db8::1", "192.0.2.1", "::ffff:192.0.2.9", "192.0.2.2"});
  struct Case {
    IpFamily family;
    std::vector<SocketAddress> expected;
  };
  const Case cases[] = {
      {IpFamily::kAny, mixed},
      {IpFamily::kV4Only, addresses({"192.0.2.1", "192.0.2.2"})},
      // An IPv4-mapped address is an IPv6 address to the socket.
      {IpFamily::kV6Only, addresses({"2001:db8::1", "::ffff:192.0.2.9"})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(allowed_addresses(mixed, c.family), c.expected) << static_cast<int>(c.family);
  }
  EXPECT_TRUE(allowed_addresses(addresses({"2001:db8::1"}), IpFamily::kV4Only).empty());
  EXPECT_TRUE(allowed_addresses(addresses({"192.0.2.1"}), IpFamily::kV6Only).empty());
  EXPECT_TRUE(allowed_addresses({}, IpFamily::kAny).empty());
}

TEST(IpFamily, KeepsAtMostTheFirstSixteenOfTheAllowedOnes) {
  std::vector<std::string> ips;
  for (int i = 0; i < 20; ++i) {
    ips.push_back("2001:db8::" + std::to_string(i));
    ips.push_back("192.0.2." + std::to_string(i));
  }
  const auto kept = allowed_addresses(addresses(ips), IpFamily::kV4Only);
  ASSERT_EQ(kept.size(), kMaxAddresses);
  EXPECT_EQ(kept.front().ip, "192.0.2.0");
  EXPECT_EQ(kept.back().ip, "192.0.2.15");
  EXPECT_EQ(allowed_addresses(addresses(ips), IpFamily::kAny).back().ip, "192.0.2.7");
}

}  // namespace
}  // namespace corvessa::http
