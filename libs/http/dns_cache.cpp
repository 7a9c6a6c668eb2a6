/*
 * Turns a host and port into socket addresses and remembers the answers by name. resolve answers
 * address literals itself, sends localhost names straight to the lookup, and otherwise goes by the
 * age of the stored entry: return it, return it and start a renewal, or make the caller wait for a
 * lookup. One mutex guards the entries and is not held during a lookup. Lookup threads are
 * detached and share ownership of what they use, so they can outlast the caller or the cache.
 */
#include "http/dns_cache.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace corvessa::http {
namespace {

using std::chrono::milliseconds;
using Addresses = std::vector<SocketAddress>;

constexpr std::string_view kNoAddress = "nessun indirizzo";

std::optional<std::uint16_t> port_number(std::string_view text) {
  // At most five digits keep the sum at 99999 or below, so it cannot overflow before the check
  // against 65535.
  if (text.empty() || text.size() > 5) return std::nullopt;
  std::uint32_t port = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (port > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(port);
}

// "1.2.3.4:443" or "[::1]:443" as an address; anything else is a name.
std::optional<SocketAddress> address_literal(std::string_view name) {
  std::string_view host;
  std::string_view port;
  if (name.starts_with('[')) {
    // For "[::1]:8443" close is 4: the host is the three characters from index 1, the port starts
    // at index 6.
    const auto close = name.find("]:");
    if (close == std::string_view::npos) return std::nullopt;
    host = name.substr(1, close - 1);
    port = name.substr(close + 2);
    in6_addr v6;
    if (::inet_pton(AF_INET6, std::string(host).c_str(), &v6) != 1) return std::nullopt;
  } else {
    const auto colon = name.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    host = name.substr(0, colon);
    port = name.substr(colon + 1);
    in_addr v4;
    if (::inet_pton(AF_INET, std::string(host).c_str(), &v4) != 1) return std::nullopt;
  }
  const auto number = port_number(port);
  if (!number) return std::nullopt;
  return SocketAddress{.ip = std::string(host), .port = *number};
}

// Foreground lookups and renewals both pass through here, so an empty list is a failure and cannot
// be stored as an answer.
std::expected<Addresses, OsError> non_empty(std::expected<Addresses, OsError> answer) {
  if (answer && answer->empty()) return std::unexpected(no_address());
  return answer;
}

// One answer handed from a lookup thread to the thread waiting for it.
struct Slot {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<std::expected<Addresses, OsError>> answer;
  bool ended = false;
};

}  // namespace

OsError no_address() { return OsError{.code = ENOENT, .text = std::string(kNoAddress)}; }

std::expected<Addresses, OsError> SystemLookup::lookup(const std::string& name) {
  std::string host = name;
  std::string port;
  // The last colon splits, as an IPv6 host has its own: "[::1]:8443" gives "[::1]" and "8443". The
  // brackets then go, since getaddrinfo wants a bare address.
  if (const auto colon = name.rfind(':'); colon != std::string::npos) {
    host = name.substr(0, colon);
    port = name.substr(colon + 1);
  }
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), port.empty() ? nullptr : port.c_str(), &hints, &found);
  if (rc != 0) {
    // Only EAI_SYSTEM leaves its cause in errno; the other results are not errno values, so they
    // report 0.
    const int code = rc == EAI_SYSTEM ? errno : 0;
    return std::unexpected(OsError{.code = code, .text = ::gai_strerror(rc)});
  }
  Addresses out;
  for (const addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    if (ai->ai_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(ai->ai_addr);
      ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
      out.push_back({.ip = text, .port = ntohs(in->sin_port)});
    } else if (ai->ai_family == AF_INET6) {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(ai->ai_addr);
      ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
      out.push_back({.ip = text, .port = ntohs(in6->sin6_port)});
    }
  }
  ::freeaddrinfo(found);
  return out;
}

std::string resolve_failed_text(const DnsError& error) {
  if (const auto* os = std::get_if<OsError>(&error)) return "risoluzione del nome: " + os->text;
  return "risoluzione del nome: tempo scaduto";
}

std::expected<Addresses, DnsError> lookup_with_timeout(const std::shared_ptr<Lookup>& lookup,
                                                       const std::string& name,
                                                       std::optional<milliseconds> timeout) {
  std::expected<Addresses, OsError> answer;
  if (!timeout) {
    answer = non_empty(lookup->lookup(name));
  } else {
    // Shared with the thread, which also copies lookup and name: after a time-out it still writes
    // here, when the caller's own variables may be gone.
    auto slot = std::make_shared<Slot>();
    try {
      std::thread([lookup, name, slot] {
        auto result = lookup->lookup(name);
        // Locked after the lookup, because wait_for must take the mutex again before it can return
        // on a time-out.
        std::lock_guard lock(slot->mutex);
        slot->answer = std::move(result);
        slot->ended = true;
        slot->ready.notify_all();
      }).detach();
    } catch (const std::system_error& e) {
      return std::unexpected(OsError{.code = e.code().value(), .text = e.what()});
    }
    std::unique_lock lock(slot->mutex);
    if (!slot->ready.wait_for(lock, *timeout, [&] { return slot->ended; }) || !slot->answer) {
      return std::unexpected(DnsTimeout{});
    }
    answer = non_empty(std::move(*slot->answer));
  }
  if (!answer) return std::unexpected(std::move(answer.error()));
  return std::move(*answer);
}

struct DnsCache::State {
  struct Entry {
    Addresses addrs;
    std::uint64_t resolved_at = 0;
    bool refreshing = false;
    std::optional<std::uint64_t> failed_refresh_at;
  };

  std::shared_ptr<Lookup> lookup;
  std::shared_ptr<protocol::Clock> clock;
  std::uint64_t fresh_ms = 0;
  std::uint64_t stale_ms = 0;
  std::uint64_t gap_ms = 0;
  mutable std::mutex mutex;
  std::unordered_map<std::string, Entry> entries;
};

DnsCache::DnsCache(std::shared_ptr<Lookup> lookup, milliseconds fresh_for, milliseconds stale_for,
                   milliseconds refresh_gap, std::shared_ptr<protocol::Clock> clock)
    : state_(std::make_shared<State>()) {
  using namespace std::chrono_literals;
  // Shorter spans are taken as they are. With 60 s fresh and 10 s stale, stale becomes 60 s, which
  // leaves no time in which an old answer is served.
  if (fresh_for >= 1s) {
    fresh_for = std::clamp<milliseconds>(fresh_for, 30s, 300s);
    stale_for = std::max(stale_for, fresh_for);
  }
  state_->lookup = std::move(lookup);
  state_->clock = std::move(clock);
  // Negative spans become 0 first; cast to unsigned they would last practically for ever.
  state_->fresh_ms = static_cast<std::uint64_t>(std::max(fresh_for, 0ms).count());
  state_->stale_ms = static_cast<std::uint64_t>(std::max(stale_for, 0ms).count());
  state_->gap_ms = static_cast<std::uint64_t>(std::max(refresh_gap, 0ms).count());
}

std::shared_ptr<DnsCache> DnsCache::shared() {
  using namespace std::chrono_literals;
  static const auto cache =
      std::make_shared<DnsCache>(std::make_shared<SystemLookup>(), 60s, 21'600s, 10s,
                                 std::make_shared<protocol::SystemClock>());
  return cache;
}

std::expected<Addresses, DnsError> DnsCache::resolve(const std::string& name,
                                                     std::optional<milliseconds> timeout) {
  if (auto literal = address_literal(name)) return Addresses{std::move(*literal)};
  if (name.starts_with("localhost:")) return lookup_with_timeout(state_->lookup, name, timeout);
  {
    std::unique_lock lock(state_->mutex);
    if (auto it = state_->entries.find(name); it != state_->entries.end()) {
      State::Entry& entry = it->second;
      const std::uint64_t now = state_->clock->monotonic_ms();
      // A clock reading behind resolved_at counts as age 0 instead of wrapping to a huge unsigned
      // age.
      const std::uint64_t age = now >= entry.resolved_at ? now - entry.resolved_at : 0;
      if (age < state_->fresh_ms) return entry.addrs;
      if (age < state_->stale_ms) {
        // With a 10 s gap, a renewal that failed at 63 s blocks another at 65 s but not at 74 s.
        const bool recently_failed =
            entry.failed_refresh_at && now - *entry.failed_refresh_at < state_->gap_ms;
        // Copied under the lock, because a renewal may replace the entry once it is released.
        Addresses addrs = entry.addrs;
        if (!entry.refreshing && !recently_failed) {
          // Marked before unlocking, so that a second caller starts no other renewal. The unlock
          // must come before the call, which takes the same mutex itself when no thread can be
          // started.
          entry.refreshing = true;
          lock.unlock();
          refresh_in_background(state_, name);
        }
        return addrs;
      }
    }
  }
  // Callers that miss at the same time each run their own lookup, and the answer of the last to
  // finish stays stored. A failure leaves an expired entry in place.
  auto answer = lookup_with_timeout(state_->lookup, name, timeout);
  if (!answer) return answer;
  std::lock_guard lock(state_->mutex);
  state_->entries[name] =
      State::Entry{.addrs = *answer, .resolved_at = state_->clock->monotonic_ms()};
  return answer;
}

bool DnsCache::refreshing(const std::string& name) const {
  std::lock_guard lock(state_->mutex);
  const auto it = state_->entries.find(name);
  return it != state_->entries.end() && it->second.refreshing;
}

void DnsCache::refresh_in_background(const std::shared_ptr<State>& state, const std::string& name) {
  auto renew = [state, name] {
    auto answer = non_empty(state->lookup->lookup(name));
    std::lock_guard lock(state->mutex);
    // Found again by name, since no reference into the map is kept while the mutex is free.
    const auto it = state->entries.find(name);
    if (it == state->entries.end()) return;
    State::Entry& entry = it->second;
    entry.refreshing = false;
    if (answer) {
      entry.addrs = std::move(*answer);
      entry.resolved_at = state->clock->monotonic_ms();
      entry.failed_refresh_at.reset();
    } else {
      // Addresses and resolved_at stay, so the old answer goes on ageing towards stale_ms.
      entry.failed_refresh_at = state->clock->monotonic_ms();
    }
  };
  try {
    std::thread(std::move(renew)).detach();
  } catch (const std::system_error&) {
    // No thread to spare: skip this renewal and let a later request try again.
    std::lock_guard lock(state->mutex);
    // Left set, the mark would block renewals until the entry expired and a foreground lookup
    // replaced it.
    if (auto it = state->entries.find(name); it != state->entries.end()) {
      it->second.refreshing = false;
    }
  }
}

}  // namespace corvessa::http
