#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/relpath.h"

namespace corvessa::engine {
namespace protection {

// The cleaned form of an exclusion pattern typed by the user, or none when it
// is unusable: blank, made only of "." / ".." tricks, or only of "*" parts
// (which would exclude everything). Backslashes become "/", leading "./" and
// empty parts vanish, and a trailing "/" (folders only) is kept as one "/".
// Letter case is kept.
std::optional<std::string> normalize_pattern(std::string_view text);

}  // namespace protection

// One compiled exclusion rule.
struct Pattern {
  // The "/"-separated parts, lower-cased; never empty, none of them empty.
  std::vector<std::string> segments;
  // Matches folders only (the user's pattern ended with "/").
  bool dir_only = false;

  friend bool operator==(const Pattern&, const Pattern&) = default;
};

// The user's exclusion rules as one perimeter applies them. A one-segment
// pattern matches a name at any depth; a longer one is anchored at the main
// local root, which for a perimeter inside a sub-folder of it (a space, a
// share) lies `prefix` above the perimeter's root. Whatever lies below an
// excluded folder is excluded too. The default value excludes nothing.
class Exclusions {
 public:
  Exclusions() = default;
  // Unusable patterns are dropped silently.
  explicit Exclusions(const std::vector<std::string>& patterns);

  // The same rules with the prefix taken from `prefix`: split at "/", empty
  // parts dropped. An empty text clears it.
  Exclusions with_prefix(std::string_view prefix) const;

  // Whether the item at `path` (relative to the perimeter's root) is excluded;
  // `is_dir` tells whether the item itself is a folder. The root never is.
  bool excludes(const platform::RelPath& path, bool is_dir) const;

  const std::vector<Pattern>& patterns() const { return patterns_; }
  // Lower-cased components.
  const std::vector<std::string>& prefix() const { return prefix_; }

 private:
  std::vector<Pattern> patterns_;
  std::vector<std::string> prefix_;
};

}  // namespace corvessa::engine
