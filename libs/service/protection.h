#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.h"

namespace corvessa::service {

// The user's deletion protection and exclusion patterns. Deliberately without
// defaults: whoever builds one says what each field is.
struct ProtectionSettings {
  // Deletions beyond this count wait for the user; the loop clamps it to
  // 5..500 when it applies it.
  std::uint64_t delete_threshold = 0;
  bool confirm_deletes = false;
  // Already normalised by the desktop's set-protection command.
  std::vector<std::string> exclusions;

  static constexpr std::string_view kName = "ProtectionSettings";
  static constexpr auto kFields = base::json::fields(
      base::json::required(&ProtectionSettings::delete_threshold, "delete_threshold"),
      base::json::required(&ProtectionSettings::confirm_deletes, "confirm_deletes"),
      base::json::required(&ProtectionSettings::exclusions, "exclusions"));

  friend bool operator==(const ProtectionSettings&, const ProtectionSettings&) = default;
};

// ProtectionSettings { delete_threshold: 10, confirm_deletes: true, exclusions: ["*.tmp"] }
std::string debug_text(const ProtectionSettings& settings);

}  // namespace corvessa::service
