#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "protocol/clock.h"

namespace corvessa::http {

// One resolved address: a numeric IPv4 or IPv6 address (no brackets) and a port.
struct SocketAddress {
  std::string ip;
  std::uint16_t port = 0;

  bool is_v6() const { return ip.find(':') != std::string::npos; }
  friend bool operator==(const SocketAddress&, const SocketAddress&) = default;
};

// An operating-system failure: an errno value (0 when the failure has none)
// and its text.
struct OsError {
  int code = 0;
  std::string text;

  friend bool operator==(const OsError&, const OsError&) = default;
};

// The name resolution the cache stands in front of. `name` is the host, ':'
// and the port, an IPv6 host in brackets. Called from several threads.
class Lookup {
 public:
  virtual ~Lookup() = default;
  virtual std::expected<std::vector<SocketAddress>, OsError> lookup(const std::string& name) = 0;
};

// The operating system's resolver, in the order it answers.
class SystemLookup final : public Lookup {
 public:
  std::expected<std::vector<SocketAddress>, OsError> lookup(const std::string& name) override;
};

struct DnsTimeout {
  friend bool operator==(const DnsTimeout&, const DnsTimeout&) = default;
};
// `DnsTimeout` or the failure of the lookup.
using DnsError = std::variant<DnsTimeout, OsError>;

// The failure "nessun indirizzo": a name without a usable address.
OsError no_address();

// "risoluzione del nome: " and the failure, or "risoluzione del nome: tempo
// scaduto".
std::string resolve_failed_text(const DnsError& error);

// The lookup on the calling thread without a time-out; with one, on a thread
// of its own that is left behind (its late answer dropped) when it overruns.
// An empty answer is the failure "nessun indirizzo".
std::expected<std::vector<SocketAddress>, DnsError> lookup_with_timeout(
    const std::shared_ptr<Lookup>& lookup, const std::string& name,
    std::optional<std::chrono::milliseconds> timeout);

// Names resolved for direct connections: fresh for `fresh_for`, then served
// stale while a background lookup renews them, until `stale_for` has passed.
// Failures are never stored. Safe to share between threads.
class DnsCache {
 public:
  // A `fresh_for` of a second or more is clamped to 30..300 s, and
  // `stale_for` is at least `fresh_for`.
  DnsCache(std::shared_ptr<Lookup> lookup, std::chrono::milliseconds fresh_for,
           std::chrono::milliseconds stale_for, std::chrono::milliseconds refresh_gap,
           std::shared_ptr<protocol::Clock> clock);

  // The process-wide cache on the system resolver: 60 s fresh, 6 h stale,
  // 10 s between failed renewals.
  static std::shared_ptr<DnsCache> shared();

  // Address literals answer themselves; "localhost:" names are looked up on
  // every call and never stored.
  std::expected<std::vector<SocketAddress>, DnsError> resolve(
      const std::string& name, std::optional<std::chrono::milliseconds> timeout);

  // Whether a background renewal of `name` is running.
  bool refreshing(const std::string& name) const;

 private:
  struct State;

  static void refresh_in_background(const std::shared_ptr<State>& state, const std::string& name);

  std::shared_ptr<State> state_;
};

}  // namespace corvessa::http
