#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/json.h"
#include "protocol/ransomware.h"
#include "protocol/sync_api.h"

namespace corvessa::service::account {

inline constexpr std::string_view kRansomwareListFile = "ransomware-list.json";

// The last ransomware list received, as "ransomware-list.json" holds it.
struct RansomwareCache {
  // Sent back to ask whether the list changed; null asks unconditionally.
  std::optional<std::string> etag;
  protocol::RansomwareList list;
  // Seconds since 1970 of the server's last answer.
  std::int64_t checked_at = 0;

  static constexpr std::string_view kName = "RansomwareCache";
  static constexpr auto kFields =
      base::json::fields(base::json::with_default(&RansomwareCache::etag, "etag"),
                         base::json::with_default(&RansomwareCache::list, "list"),
                         base::json::with_default(&RansomwareCache::checked_at, "checked_at"));

  friend bool operator==(const RansomwareCache&, const RansomwareCache&) = default;
};

// Keeps the account's ransomware list, so the engines have one right after a
// start, and asks the server for a newer one at most every 6 hours (15
// minutes after a network failure). Used by one thread only.
class RansomwareSource {
 public:
  // Reads the cache file in the account's state directory; an unusable file
  // counts as none.
  static RansomwareSource load(const std::string& state_dir);

  // Writes the cache file whole; errors are dropped, the list in memory
  // stays in use.
  void save() const;

  // Asks the server when `enabled` and the next check is due. True when a
  // first or a different list was stored.
  bool refresh(protocol::SyncApi& api, bool enabled, std::int64_t now_s);

  const std::optional<RansomwareCache>& cache() const { return cache_; }
  std::int64_t next_check() const { return next_check_; }

 private:
  RansomwareSource(std::string folder, std::optional<RansomwareCache> cache)
      : folder_(std::move(folder)), cache_(std::move(cache)) {}

  std::string folder_;
  std::optional<RansomwareCache> cache_;
  std::int64_t next_check_ = 0;
};

}  // namespace corvessa::service::account
