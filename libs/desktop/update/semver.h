#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvessa::desktop::update {

// A Semantic Versioning 2.0.0 version. Ordered by precedence and then by
// build metadata, so that two versions are equal only when every part is:
// 1.8.0+a is neither equal to nor older than 1.8.0.
struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;
  std::vector<std::string> build;

  // "1.8.0-rc.1+b2".
  std::string text() const;

  friend std::strong_ordering operator<=>(const SemVer& a, const SemVer& b);
  friend bool operator==(const SemVer& a, const SemVer& b) = default;
};

// "major.minor.patch", an optional pre-release after "-" and optional build
// metadata after "+"; nothing around it.
std::optional<SemVer> parse_semver(std::string_view text);

}  // namespace corvessa::desktop::update
