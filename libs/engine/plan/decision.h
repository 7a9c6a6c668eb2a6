#pragma once

#include <type_traits>
#include <utility>
#include <variant>

#include "engine/plan/action.h"

namespace corvessa::engine::plan {

// The planner's decision for one node.
class D {
 public:
  struct Act {
    Action action;
    friend bool operator==(const Act&, const Act&) = default;
  };
  // Nothing to do in this pass.
  struct Skip {
    friend bool operator==(const Skip&, const Skip&) = default;
  };
  // Nothing can be done now; a later pass tries again.
  struct Wait {
    friend bool operator==(const Wait&, const Wait&) = default;
  };
  // A local deletion held while the item may have moved into another perimeter.
  struct Hold {
    friend bool operator==(const Hold&, const Hold&) = default;
  };

  using Variant = std::variant<Act, Skip, Wait, Hold>;

  template <class T>
  requires std::is_constructible_v<Variant, T> D(T decision) : variant_(std::move(decision)) {}
  D(Action action) : variant_(Act{std::move(action)}) {}

  const Variant& variant() const { return variant_; }
  Variant& variant() { return variant_; }

  friend bool operator==(const D&, const D&) = default;

 private:
  Variant variant_;
};

}  // namespace corvessa::engine::plan
