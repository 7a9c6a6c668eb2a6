#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/record.h"
#include "desktop/settings/settings.h"

// The deletion protection and the exclusion rules as the settings screen
// shows and changes them.
namespace corvessa::desktop::commands::protection {

inline constexpr std::uint64_t kThresholdMin = 5;
inline constexpr std::uint64_t kThresholdMax = 500;
inline constexpr std::uint64_t kDefaultThreshold = 10;
inline constexpr bool kDefaultConfirmDeletes = true;

// The rules that always apply, shown beside the user's own.
inline constexpr std::array<std::string_view, 11> kBuiltInExclusions{
    "~$*",    ".~lock.*#",    ".DS_Store", "Thumbs.db",    "desktop.ini", "*.tmp",
    "*.part", "*.crdownload", ".Trash*",   "$RECYCLE.BIN", "Icon\\r",
};

struct ProtectionView {
  std::uint64_t delete_threshold = kDefaultThreshold;
  bool confirm_deletes = kDefaultConfirmDeletes;
  std::vector<std::string> exclusions;
  std::vector<std::string> default_exclusions;
  std::uint64_t threshold_min = kThresholdMin;
  std::uint64_t threshold_max = kThresholdMax;

  static constexpr std::string_view kName = "ProtectionView";
  static constexpr auto kFields = base::json::fields(
      base::json::required(&ProtectionView::delete_threshold, "delete_threshold"),
      base::json::required(&ProtectionView::confirm_deletes, "confirm_deletes"),
      base::json::required(&ProtectionView::exclusions, "exclusions"),
      base::json::required(&ProtectionView::default_exclusions, "default_exclusions"),
      base::json::required(&ProtectionView::threshold_min, "threshold_min"),
      base::json::required(&ProtectionView::threshold_max, "threshold_max"));

  friend bool operator==(const ProtectionView&, const ProtectionView&) = default;
};

// The stored values as they are, defaults for the missing ones.
ProtectionView view_of(const settings::Settings& settings);

// Each entry normalised; unusable ones and repeats of an earlier one (ASCII
// letters compared without case) dropped; first forms in first order.
std::vector<std::string> cleaned_exclusions(const std::vector<std::string>& entries);

std::uint64_t clamped_threshold(std::uint64_t threshold);

}  // namespace corvessa::desktop::commands::protection
