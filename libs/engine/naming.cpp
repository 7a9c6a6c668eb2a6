/*
 * Builds names for conflict copies from a label, a device name and a moment. The original name is
 * split into stem and extension and the bracketed middle is made once; the search then varies only
 * the stem's length and the counter. Each candidate goes to the platform rules first and to the
 * caller's predicate second. No state is kept between calls and nothing is reserved on disk, so an
 * accepted name is known to be free only at the time of the question.
 */
#include "engine/naming.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "base/time_text.h"
#include "base/unicode.h"
#include "base/utf8.h"

namespace corvessa::engine::naming {
namespace {

namespace unicode = base::unicode;
namespace utf8 = base::utf8;

constexpr std::size_t kMaxExtensionBytes = 12;  // the "." included
constexpr std::size_t kMaxDeviceChars = 40;
constexpr int kMaxCounter = 9999;

// Both parts are views into the name passed to `split`, so that name must outlive them.
struct SplitName {
  std::string_view stem;
  std::string_view extension;  // with its "."; empty when there is none
};

// A long "extension" is more likely part of the name ("Minutes.of the last
// meeting"), so the core goes after the whole name.
SplitName split(std::string_view name, bool is_dir) {
  if (is_dir) return {name, {}};
  const std::size_t dot = name.rfind('.');
  // A dot at the start or the end marks no extension: ".profile" and "notes." stay whole, while
  // "archive.tar.gz" splits into "archive.tar" and ".gz".
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size() ||
      name.size() - dot > kMaxExtensionBytes) {
    return {name, {}};
  }
  return {name.substr(0, dot), name.substr(dot)};
}

std::string device_part(std::string_view device) {
  const std::string clean = sanitize_device(device);
  if (clean.empty()) return "PC";
  // Cutting by characters keeps a multi-byte character from being split.
  return std::string(utf8::prefix_scalars(clean, kMaxDeviceChars));
}

// label, device, "YYYY-MM-DD", "HHmm".
std::string core(std::string_view label, std::string_view device, std::int64_t moment) {
  const std::string stamp = rfc3339_utc(moment);  // ...DDThh:mm:ssZ
  // With "2025-01-31T14:05:59Z" the "T" is at 10: the date is what precedes it, the hour starts at
  // 11 and the minutes at 14, which gives "2025-01-31 1405".
  const std::size_t t = stamp.find('T');
  return fmt::format("{} {} {} {}{}", unicode::trim(label), device_part(device),
                     std::string_view(stamp).substr(0, t), stamp.substr(t + 1, 2),
                     stamp.substr(t + 4, 2));
}

bool platform_refuses(const platform::PlatformRules& rules, std::size_t root_len,
                      std::string_view name, const platform::RelPath& path) {
  return rules.check_name(name).has_value() || rules.check_path(root_len, path).has_value();
}

bool is_trimmed(char32_t c) { return c == U'.' || c == U' '; }

}  // namespace

platform::RelPath conflict_copy_path(const platform::PlatformRules& rules, std::string_view label,
                                     std::size_t root_len, const platform::RelPath& path,
                                     bool is_dir, std::string_view device, std::int64_t moment,
                                     const TakenFn& taken) {
  const std::string_view name =
      path.is_root() ? std::string_view("file") : std::string_view(path.components().back());
  const SplitName parts = split(name, is_dir);
  const std::string middle = " (" + core(label, device, moment) + ")";

  // Declared outside the loop, so a stem shortened for one counter stays short for the next ones.
  std::string stem(parts.stem);
  for (int counter = 1; counter <= kMaxCounter; ++counter) {
    const std::string suffix = counter == 1 ? "" : fmt::format(" {}", counter);
    while (true) {
      const std::string candidate_name = stem + middle + suffix + std::string(parts.extension);
      platform::RelPath candidate = path.with_name(candidate_name);
      if (platform_refuses(rules, root_len, candidate_name, candidate)) {
        const std::size_t chars = utf8::scalar_count(stem);
        // A single character cannot be cut further, so the search moves on to the next counter.
        if (chars < 2) break;
        stem = std::string(utf8::prefix_scalars(stem, std::max<std::size_t>(1, 3 * chars / 4)));
        continue;
      }
      if (taken(candidate)) break;
      return candidate;
    }
  }
  return path.with_name(fmt::format("conflitto-{}{}", moment, parts.extension));
}

bool taken_on_disk(const platform::LocalFs& fs, const platform::RelPath& path) {
  const auto meta = fs.metadata(path);
  // No outer value means the query failed; an empty inner one means that nothing is there.
  return !meta.has_value() || meta->has_value();
}

std::string rfc3339_utc(std::int64_t seconds) { return base::rfc3339_utc_seconds(seconds); }

std::string sanitize_device(std::string_view text) {
  std::u32string chars = utf8::decode(text);
  for (char32_t& c : chars) {
    if (unicode::is_control(c) ||
        std::u32string_view(U"<>:\"/\\|?*").find(c) != std::u32string_view::npos) {
      c = U'-';
    }
  }
  // Trimming comes after the replacement, so a "-" put at either end stays and shields the dots
  // and blanks behind it.
  std::u32string_view kept = chars;
  while (!kept.empty() && is_trimmed(kept.front())) kept.remove_prefix(1);
  while (!kept.empty() && is_trimmed(kept.back())) kept.remove_suffix(1);
  return utf8::encode(kept);
}

}  // namespace corvessa::engine::naming
