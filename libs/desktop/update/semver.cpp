/*
 * Reads, writes and orders semantic versions. parse_semver takes the text apart from the right:
 * build metadata, then pre-release, then the three numbers, each piece cut off before the next is
 * looked for, and the first bad piece ends it with no value. The ordering goes the other way,
 * numbers first and build metadata last, with both identifier lists compared by the same rule.
 * What parses is printed back unchanged by text(), since leading zeros are either refused or kept
 * as text.
 */
#include "desktop/update/semver.h"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace corvessa::desktop::update {
namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// A numeric part without leading zeros, in range.
std::optional<std::uint64_t> number(std::string_view s) {
  if (!is_digits(s) || (s.size() > 1 && s.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  // Digits alone can still overflow: 18446744073709551616 is one more than 64 bits hold and is
  // refused here.
  if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t dot = s.find('.');
    // Without a dot this takes the whole rest, so an empty string yields one empty part, which the
    // callers' checks refuse, as in "1.8.0-".
    parts.push_back(s.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    s.remove_prefix(dot + 1);
  }
}

std::string_view without_zeros(std::string_view digits) {
  const std::size_t first = digits.find_first_not_of('0');
  // "000" keeps its last zero and becomes "0"; `digits` must not be empty.
  return first == std::string_view::npos ? digits.substr(digits.size() - 1) : digits.substr(first);
}

// Numeric identifiers by value, before alphanumeric ones, which compare in
// ASCII order. Build identifiers may have leading zeros: of two equal
// values, the one with fewer comes first.
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  const bool a_numeric = is_digits(a);
  const bool b_numeric = is_digits(b);
  if (a_numeric && b_numeric) {
    const std::string_view a_value = without_zeros(a);
    const std::string_view b_value = without_zeros(b);
    // Without zeros in front, the longer number is the larger: 2 comes before 11. Nothing is
    // converted, so identifiers of any length compare without overflow.
    if (auto c = a_value.size() <=> b_value.size(); c != 0) return c;
    if (auto c = a_value <=> b_value; c != 0) return c;
    return a.size() <=> b.size();
  }
  if (a_numeric != b_numeric)
    return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  return a <=> b;
}

std::strong_ordering compare_identifiers(const std::vector<std::string>& a,
                                         const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    if (auto c = compare_identifier(a[i], b[i]); c != 0) return c;
  }
  // All shared identifiers are equal, so the shorter list comes first: alpha before alpha.1.
  return a.size() <=> b.size();
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += '.';
    out += part;
  }
  return out;
}

}  // namespace

std::string SemVer::text() const {
  std::string out =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) out += "-" + joined(pre);
  if (!build.empty()) out += "+" + joined(build);
  return out;
}

std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) {
  if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch);
      c != 0) {
    return c;
  }
  // A pre-release comes before its release.
  if (a.pre.empty() != b.pre.empty()) {
    return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  if (auto c = compare_identifiers(a.pre, b.pre); c != 0) return c;
  return compare_identifiers(a.build, b.build);
}

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer version;
  // Build metadata goes first because it may hold hyphens: in 1.0.0+0-0 the '-' would otherwise
  // start a pre-release.
  const std::size_t plus = text.find('+');
  if (plus != std::string_view::npos) {
    for (std::string_view part : split_dots(text.substr(plus + 1))) {
      if (!is_identifier(part)) return std::nullopt;
      version.build.emplace_back(part);
    }
    text = text.substr(0, plus);
  }
  // Only the first hyphen separates; the later ones in alpha-1.0.x-y belong to the identifiers.
  const std::size_t dash = text.find('-');
  if (dash != std::string_view::npos) {
    for (std::string_view part : split_dots(text.substr(dash + 1))) {
      const bool leading_zero = is_digits(part) && part.size() > 1 && part.front() == '0';
      if (!is_identifier(part) || leading_zero) return std::nullopt;
      version.pre.emplace_back(part);
    }
    text = text.substr(0, dash);
  }
  const std::vector<std::string_view> core = split_dots(text);
  if (core.size() != 3) return std::nullopt;
  const auto major = number(core[0]);
  const auto minor = number(core[1]);
  const auto patch = number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

}  // namespace corvessa::desktop::update
