#pragma once

#include <compare>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/quoted.h"

namespace corvessa::platform {

// A path relative to a synchronised root: name components from the root
// downwards; no components is the root itself. Components are not validated
// here; the file system refuses bad ones when it resolves the path.
class RelPath {
 public:
  RelPath() = default;
  explicit RelPath(std::vector<std::string> components) : components_(std::move(components)) {}

  // Splits at every "/" and drops empty pieces, so "a//b/" and "/a/b" both
  // give a, b. "." and ".." stay ordinary components.
  static RelPath parse(std::string_view text);

  const std::vector<std::string>& components() const { return components_; }
  bool is_root() const { return components_.empty(); }

  // The components joined with "/"; the root is the empty text.
  std::string as_string() const;

  RelPath join(std::string_view name) const;
  // None for the root.
  std::optional<RelPath> parent() const;
  // Replaces the last component; the root stays the root.
  RelPath with_name(std::string_view name) const;
  // Strict prefix: no path is its own ancestor.
  bool is_ancestor_of(const RelPath& other) const;

  // Component by component, each compared as raw bytes, a prefix first: a
  // folder sorts right before everything beneath it. Ordered maps rely on it.
  friend bool operator==(const RelPath&, const RelPath&) = default;
  friend std::strong_ordering operator<=>(const RelPath&, const RelPath&) = default;

 private:
  std::vector<std::string> components_;
};

using base::quoted;

// Debug form: the text form, quoted.
std::ostream& operator<<(std::ostream& out, const RelPath& path);

}  // namespace corvessa::platform
