#pragma once

#include <type_traits>
#include <utility>
#include <variant>

#include "platform/name_issue.h"

namespace corvessa::engine::plan {

// Whether a remote node belongs in the local folder.
class Vis {
 public:
  // Part of the synchronised tree.
  struct Sync {
    friend bool operator==(const Sync&, const Sync&) = default;
  };
  // Left out by rule: ignored, excluded, not downloadable or deselected.
  struct Excluded {
    friend bool operator==(const Excluded&, const Excluded&) = default;
  };
  // Cannot be placed locally.
  struct Issue {
    platform::NameIssue issue;
    friend bool operator==(const Issue&, const Issue&) = default;
  };

  using Variant = std::variant<Sync, Excluded, Issue>;

  template <class T>
  requires std::is_constructible_v<Variant, T> Vis(T vis) : variant_(std::move(vis)) {}

  const Variant& variant() const { return variant_; }
  bool is_sync() const { return std::holds_alternative<Sync>(variant_); }
  const platform::NameIssue* issue() const {
    const auto* issue = std::get_if<Issue>(&variant_);
    return issue ? &issue->issue : nullptr;
  }

  friend bool operator==(const Vis&, const Vis&) = default;

 private:
  Variant variant_;
};

}  // namespace corvessa::engine::plan
