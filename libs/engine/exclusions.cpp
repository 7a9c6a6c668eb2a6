/*
 * Turns exclusion patterns into lower-cased segments and decides whether a path is excluded by
 * them. Each pattern is normalised, split and folded once, at construction; a query folds the
 * path's names and walks them from the top down. Patterns, prefix and names must go through the
 * same lower-casing, or names differing only in case would stop matching.
 */
#include "engine/exclusions.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "base/unicode.h"
#include "engine/glob.h"

namespace corvessa::engine {
namespace {

// Splits at "/" and drops empty parts.
std::vector<std::string_view> split(std::string_view text) {
  // The parts are views into the text, which must outlive them.
  std::vector<std::string_view> parts;
  while (!text.empty()) {
    const std::size_t slash = text.find('/');
    const std::string_view part = text.substr(0, slash);
    if (!part.empty()) parts.push_back(part);
    if (slash == std::string_view::npos) break;
    text.remove_prefix(slash + 1);
  }
  return parts;
}

std::vector<std::string> fold_parts(std::string_view text) {
  std::vector<std::string> folded;
  for (std::string_view part : split(text)) folded.push_back(base::unicode::to_lower(part));
  return folded;
}

bool all_stars(std::string_view part) {
  return part.find_first_not_of('*') == std::string_view::npos;
}

}  // namespace

std::optional<std::string> protection::normalize_pattern(std::string_view text) {
  std::string cleaned(base::unicode::trim(text));
  std::replace(cleaned.begin(), cleaned.end(), '\\', '/');
  // Read after the backslashes are replaced, so that "x\" counts as a folder pattern, and before
  // the split, which loses the final slash.
  const bool dir_only = cleaned.ends_with('/');
  std::string_view rest = cleaned;
  while (rest.starts_with("./")) rest.remove_prefix(2);

  const std::vector<std::string_view> parts = split(rest);
  if (parts.empty()) return std::nullopt;
  for (std::string_view part : parts) {
    if (part == "." || part == "..") return std::nullopt;
  }
  if (std::all_of(parts.begin(), parts.end(), all_stars)) return std::nullopt;

  std::string out;
  for (std::string_view part : parts) {
    if (!out.empty()) out.push_back('/');
    out += part;
  }
  if (dir_only) out.push_back('/');
  return out;
}

Exclusions::Exclusions(const std::vector<std::string>& patterns) {
  for (const std::string& text : patterns) {
    const std::optional<std::string> normalized = protection::normalize_pattern(text);
    if (!normalized) continue;
    // The normalised form has no empty parts, so the only "/" at the end is
    // the folder mark, which splitting drops.
    patterns_.push_back(Pattern{
        .segments = fold_parts(*normalized),
        .dir_only = normalized->ends_with('/'),
    });
  }
}

Exclusions Exclusions::with_prefix(std::string_view prefix) const {
  Exclusions out = *this;
  out.prefix_ = fold_parts(prefix);
  return out;
}

bool Exclusions::excludes(const platform::RelPath& path, bool is_dir) const {
  const std::vector<std::string>& components = path.components();
  if (patterns_.empty() || components.empty()) return false;

  // The prefix followed by the path's components, folded one at a time as the
  // walk reaches them: an excluded ancestor answers before the rest is folded.
  std::vector<std::string> full = prefix_;
  // Counts the prefix too, so depth reaches it only at the item's own name. With a two-part prefix
  // and the path a/b it is 4, and depth takes the values 3 and 4.
  const std::size_t length = prefix_.size() + components.size();
  full.reserve(length);
  for (const std::string& component : components) {
    full.push_back(base::unicode::to_lower(component));
    const std::size_t depth = full.size();
    // Every component above the item's own is a folder.
    const bool folder = depth < length || is_dir;
    for (const Pattern& pattern : patterns_) {
      if (pattern.dir_only && !folder) continue;
      const std::vector<std::string>& segments = pattern.segments;
      // A single segment is tried on the newest name only; names above it had their turn earlier,
      // and prefix names are never tried.
      if (segments.size() == 1) {
        if (protection::glob(segments.front(), full.back())) return true;
      } else if (segments.size() == depth &&
                 std::equal(segments.begin(), segments.end(), full.begin(),
                            [](const std::string& segment, const std::string& name) {
                              return protection::glob(segment, name);
                            })) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace corvessa::engine
