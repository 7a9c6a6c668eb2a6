/*
 * Passes the engine's events to the sink and holds back repeats: a state or quota equal to the
 * stored one is not told again, nor is an event whose key is already raised.
 */
#include <utility>

#include "engine/exec/engine.h"

namespace corvessa::engine::exec {

void Engine::emit(events::EngineEvent event) { sink_->emit(std::move(event)); }

void Engine::set_state(events::EngineState state) {
  if (state == state_) return;
  // Stored before the event leaves, so a sink that asks for the state while handling it gets the
  // new one.
  state_ = state;
  emit(events::EngineEvent::StateChanged{std::move(state)});
}

void Engine::emit_once(const std::string& key, events::EngineEvent event) {
  // Noted even when nothing is emitted.
  raised_this_cycle_.insert(key);
  if (raised_.insert(key).second) emit(std::move(event));
}

void Engine::update_quota(const protocol::AccountStatus& account) {
  if (quota_ != account.quota) {
    emit(events::EngineEvent::QuotaUpdated{.used = account.quota.used,
                                           .total = account.quota.total});
  }
  quota_ = account.quota;
  // A quota refusal counts for the cycle in which it happened only.
  quota_hold_.reset();
}

}  // namespace corvessa::engine::exec
