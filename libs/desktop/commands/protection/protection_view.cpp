#include "desktop/commands/protection/protection_view.h"

#include <algorithm>
#include <optional>

#include "engine/exclusions.h"

namespace corvessa::desktop::commands::protection {
namespace {

char ascii_folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b,
                            [](char x, char y) { return ascii_folded(x) == ascii_folded(y); });
}

}  // namespace

ProtectionView view_of(const settings::Settings& settings) {
  return {
      .delete_threshold = settings.delete_threshold.value_or(kDefaultThreshold),
      .confirm_deletes = settings.confirm_deletes.value_or(kDefaultConfirmDeletes),
      .exclusions = settings.exclusions.value_or(std::vector<std::string>{}),
      .default_exclusions = {kBuiltInExclusions.begin(), kBuiltInExclusions.end()},
  };
}

std::vector<std::string> cleaned_exclusions(const std::vector<std::string>& entries) {
  std::vector<std::string> kept;
  for (const std::string& entry : entries) {
    std::optional<std::string> pattern = engine::protection::normalize_pattern(entry);
    if (!pattern) continue;
    const bool repeated = std::ranges::any_of(kept, [&](const std::string& earlier) {
      return same_ignoring_ascii_case(earlier, *pattern);
    });
    if (!repeated) kept.push_back(std::move(*pattern));
  }
  return kept;
}

std::uint64_t clamped_threshold(std::uint64_t threshold) {
  return std::clamp(threshold, kThresholdMin, kThresholdMax);
}

}  // namespace corvessa::desktop::commands::protection
