#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "base/json/value.h"

namespace corvessa::desktop::update {

// What the pages show about updates. The default value is the empty status
// that stands before the first initialisation.
struct UpdateStatus {
  // A usable key exists, so checks run.
  bool enabled = false;
  bool checking = false;
  // When the last check ended, in milliseconds since the epoch.
  std::optional<std::int64_t> last_check;
  // "never", "up_to_date", "available" or "failed".
  std::string result;
  // The version on offer, canonical.
  std::optional<std::string> version;
  std::map<std::string, std::string> notes;
  // "stable" or "beta".
  std::string channel;
  // The version on offer is installed by the user, not by the client.
  bool manual = false;

  // The keys in the order above.
  base::json::Value to_json() const;
  // `to_json`, compact.
  std::string body() const;

  friend bool operator==(const UpdateStatus&, const UpdateStatus&) = default;
};

}  // namespace corvessa::desktop::update
