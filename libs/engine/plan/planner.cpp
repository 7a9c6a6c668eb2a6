/*
 * Files one decision into the plan: an action is appended in call order, a wait is only counted,
 * and other kinds change nothing here.
 */
#include "engine/plan/planner.h"

#include <utility>
#include <variant>

namespace corvessa::engine::plan {

void Planner::push(D decision) {
  if (auto* act = std::get_if<D::Act>(&decision.variant())) {
    if (const auto* move = act->action.get_if<Action::LocalMove>()) moved.insert(move->node);
    if (const auto* move = act->action.get_if<Action::RemoteMove>()) moved.insert(move->node);
    // The node ids are read before this line moves the action away.
    actions.push_back(std::move(act->action));
  } else if (std::holds_alternative<D::Wait>(decision.variant())) {
    ++waiting;
  }
}

}  // namespace corvessa::engine::plan
