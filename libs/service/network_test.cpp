/*
 * Tests the fingerprint on lists built by hand, where the exact text is known, and on the real
 * machine, where only its form can be checked. InterfaceList owns the entries and addresses that
 * its pointers refer to, so it must outlive the use of head().
 */
#include "service/network.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>

#include <deque>
#include <regex>
#include <string>

namespace corvessa::service::network {
namespace {

// A getifaddrs-shaped list built by hand.
class InterfaceList {
 public:
  void add(const char* name, const char* address, bool running = true) {
    auto& entry = entries_.emplace_back();
    auto& storage = addresses_.emplace_back();
    // Tries IPv4 first; inet_pton does not return 1 for an IPv6 text, which then goes to the other
    // branch.
    if (::inet_pton(AF_INET, address, &reinterpret_cast<sockaddr_in&>(storage).sin_addr) == 1) {
      storage.ss_family = AF_INET;
    } else {
      ASSERT_EQ(::inet_pton(AF_INET6, address, &reinterpret_cast<sockaddr_in6&>(storage).sin6_addr),
                1);
      storage.ss_family = AF_INET6;
    }
    link(entry, name, reinterpret_cast<sockaddr*>(&storage), running);
  }
  // An entry of another family, as for the link layer.
  void add_without_address(const char* name) { link(entries_.emplace_back(), name, nullptr, true); }

  const ifaddrs* head() const { return entries_.empty() ? nullptr : &entries_.front(); }

 private:
  void link(ifaddrs& entry, const char* name, sockaddr* address, bool running) {
    entry.ifa_name = const_cast<char*>(name);
    entry.ifa_flags = running ? IFF_UP | IFF_RUNNING : IFF_UP;
    entry.ifa_addr = address;
    // The new entry is already in the deque, so the one before it is at size minus 2. The new
    // entry's own ifa_next is null from value-initialisation and ends the list.
    if (entries_.size() > 1) entries_[entries_.size() - 2].ifa_next = &entry;
  }

  // A deque keeps its elements in place when it grows at the end; a vector could move them and
  // break the stored pointers.
  std::deque<ifaddrs> entries_;
  std::deque<sockaddr_storage> addresses_;
};

TEST(NetworkFingerprintTest, KeepsRunningNonLoopbackAddressesSortedOnce) {
  InterfaceList list;
  list.add("wlan0", "192.168.1.20");
  list.add("lo", "127.0.0.1");
  list.add("lo", "::1");
  list.add("eth0", "2001:0db8:0000:0000:0000:0000:0000:0001");
  list.add("wlan0", "192.168.1.20");
  list.add("docker0", "172.17.0.1", /*running=*/false);
  list.add("tun0", "127.8.0.1");
  list.add_without_address("eth0");
  list.add("eth0", "10.0.0.2");
  // Five of the nine entries drop out: three loopback, one not running, one without an address.
  // The repeated wlan0 address merges, and "10." sorts before "2001".
  EXPECT_EQ(fingerprint_of(list.head()), "eth0=10.0.0.2;eth0=2001:db8::1;wlan0=192.168.1.20");
}

TEST(NetworkFingerprintTest, OnlyLoopbackGivesTheEmptyText) {
  InterfaceList list;
  list.add("lo", "127.0.0.1");
  list.add("lo", "::1");
  EXPECT_EQ(fingerprint_of(list.head()), "");
  EXPECT_EQ(fingerprint_of(nullptr), "");
}

TEST(NetworkFingerprintTest, ThisMachine) {
  const std::optional<std::string> text = fingerprint();
  ASSERT_TRUE(text);
  // Holds as long as the network does not change between the two calls.
  EXPECT_EQ(fingerprint(), text);
  if (text->empty()) return;
  const std::regex entry(R"([^=;]+=[0-9a-f.:]+)");
  std::string previous;
  std::size_t start = 0;
  while (start <= text->size()) {
    // For the last item find gives npos, so the end becomes the text's size; start then passes it
    // and the loop ends.
    const std::size_t end = std::min(text->find(';', start), text->size());
    const std::string item = text->substr(start, end - start);
    EXPECT_TRUE(std::regex_match(item, entry)) << item;
    EXPECT_EQ(item.find("=127."), std::string::npos);
    EXPECT_FALSE(item.ends_with("=::1"));
    // Strictly increasing items prove both the order and the absence of repeats.
    EXPECT_LT(previous, item);
    previous = item;
    start = end + 1;
  }
}

}  // namespace
}  // namespace corvessa::service::network
