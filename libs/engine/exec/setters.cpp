/*
 * Lets the engine's owner change its settings, drop its waits and ask about its retries. Settings
 * are written straight into fields with no lock taken here, while state changes go through
 * set_state so that the sink hears of them. The functions that may change the state look at the
 * current one first, except stop, which sets its state from any other.
 */
#include <utility>

#include "engine/db/meta.h"
#include "engine/exec/engine.h"

namespace corvessa::engine::exec {

using events::EngineState;
using events::PauseReason;

void Engine::set_rights(const perimeter::PerimeterRights& rights) {
  // Refusals remembered under other rights may no longer hold.
  if (applied_rights_ != rights) move_denied_.clear();
  // Stored after the comparison above; stored first, the two would be equal and move_denied_ would
  // never be cleared.
  applied_rights_ = rights;
  config_.can_delete = rights.delete_;
  config_.can_move = rights.move_;
  config_.can_write = rights.write;
}

void Engine::set_protection(std::optional<MassProtection> mass_protection, bool upload_guard,
                            Exclusions exclusions) {
  config_.mass_protection = std::move(mass_protection);
  config_.upload_guard = upload_guard;
  config_.exclusions = std::move(exclusions);
}

// Pausing replaces any state but Stopped, even another pause. Resuming ends a kUser pause alone,
// so a pause for a full disk outlives it.
void Engine::set_user_paused(bool on) {
  if (state_.get_if<EngineState::Stopped>()) return;
  if (on) {
    set_state(EngineState::Paused{PauseReason::kUser});
  } else if (state_ == EngineState(EngineState::Paused{PauseReason::kUser})) {
    set_state(EngineState::Syncing{});
  }
}

void Engine::local_change_seen() {
  if (state_.get_if<EngineState::Idle>()) set_state(EngineState::Syncing{});
}

void Engine::set_root_web_url(std::optional<std::string> url) { root_web_url_ = std::move(url); }

// Holds and deadlines are dropped whatever the state is, but a pause ends only if its reason is
// one of the three below; a kUser or kDiskFull pause stays.
void Engine::retry_uploads_now() {
  quota_hold_.reset();
  quota_wait_.reset();
  quota_full_announced_ = false;
  storage_full_until_ms_ = 0;
  space_missing_until_ms_ = 0;
  const auto* paused = state_.get_if<EngineState::Paused>();
  if (paused &&
      (paused->reason == PauseReason::kQuotaFull || paused->reason == PauseReason::kStorageFull ||
       paused->reason == PauseReason::kSpaceNotConfigured)) {
    set_state(EngineState::Syncing{});
  }
}

void Engine::retry_failed_items() { failures_.clear(); }

void Engine::set_cross_perimeter(std::optional<CrossRegistration> cross) {
  cross_ = std::move(cross);
}

void Engine::set_ransomware_list(protocol::RansomwareList list) { ransomware_ = std::move(list); }

EngineResult<void> Engine::force_remote_snapshot() {
  return db_.execute(db::kMetaDeleteSql, db::kMetaCursor);
}

EngineResult<std::optional<std::string>> Engine::remote_cursor() {
  return db_.meta_get(db::kMetaCursor);
}

std::optional<std::uint64_t> Engine::retry_wait_ms() const {
  const std::uint64_t now = clock_->monotonic_ms();
  // This also guards the unsigned subtraction: with a deadline of 500 and a clock at 700 it would
  // wrap to a huge wait.
  if (now >= backoff_until_ms_) return std::nullopt;
  return backoff_until_ms_ - now;
}

bool Engine::item_retry_due() const {
  if (rerun_due_) return true;
  const std::uint64_t now = clock_->monotonic_ms();
  for (const auto& [key, failure] : failures_) {
    // The bound is inclusive: an item due at 1000 is due when the clock reads 1000.
    if (failure.next_at <= now) return true;
  }
  return false;
}

EngineResult<bool> Engine::is_fresh() {
  auto statement = db_.prepare_cached("SELECT EXISTS(SELECT 1 FROM base)");
  if (!statement) return std::unexpected(std::move(statement.error()));
  // EXISTS yields one row holding 0 or 1 even for an empty table, so a missing row is an error and
  // not a fresh start.
  if (auto row = statement->expect_row(); !row) return std::unexpected(std::move(row.error()));
  auto any = statement->column_int64(0);
  if (!any) return std::unexpected(std::move(any.error()));
  return *any == 0;
}

void Engine::stop(events::StopReason reason) {
  // Copied before the next line moves the reason away.
  stop_reason_ = reason;
  set_state(EngineState::Stopped{std::move(reason)});
}

}  // namespace corvessa::engine::exec
