/*
 * Groups row writes into one SQLite transaction: begin opens it once, written counts each action
 * and commits when the count or the age is reached, and the destructor rolls back what is still
 * open.
 */
#include "engine/exec/row_batch.h"

#include "engine/exec/crash_point.h"

namespace corvessa::engine::exec {

RowBatch::~RowBatch() {
  // Fails only when SQLite has already rolled back by itself.
  if (open_) (void)db_.execute("ROLLBACK");
}

std::expected<void, db::DbError> RowBatch::begin() {
  if (open_) return {};
  if (auto begun = db_.execute("BEGIN DEFERRED"); !begun) return begun;
  open_ = true;
  rows_ = 0;
  opened_ms_ = clock_.monotonic_ms();
  return {};
}

std::expected<void, db::DbError> RowBatch::written() {
  ++rows_;
  if (rows_ < kRows && clock_.monotonic_ms() - opened_ms_ < kMs) return {};
  return commit();
}

std::expected<void, db::DbError> RowBatch::commit() {
  if (!open_) return {};
  crash_point(kCrashBatchWritten);
  // A failed COMMIT leaves open_ set, so the destructor still tries the rollback.
  if (auto committed = db_.execute("COMMIT"); !committed) return committed;
  open_ = false;
  crash_point(kCrashBatchCommitted);
  return {};
}

}  // namespace corvessa::engine::exec
