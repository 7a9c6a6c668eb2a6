#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string_view>

#include "engine/db/db.h"
#include "protocol/clock.h"

namespace corvessa::engine::exec {

// Crash points of a batch (see crash_point.h): its rows are written and not
// committed; it is committed and the next one not begun.
inline constexpr std::string_view kCrashBatchWritten = "batch_written";
inline constexpr std::string_view kCrashBatchCommitted = "batch_committed";

// The rows of consecutive actions that touch nothing but the state database
// (adopting an item, forgetting one), committed together: one synchronous
// commit for a batch instead of one per row. A batch ends after `kRows`
// actions or `kMs` of the engine's clock, so that a crash loses at most one
// batch, which the next cycle plans again from the same disk and server.
class RowBatch {
 public:
  static constexpr std::size_t kRows = 1000;
  static constexpr std::uint64_t kMs = 1000;

  RowBatch(db::Db& db, protocol::Clock& clock) : db_(db), clock_(clock) {}
  RowBatch(const RowBatch&) = delete;
  RowBatch& operator=(const RowBatch&) = delete;
  // What was not committed is rolled back.
  ~RowBatch();

  // Opens a batch unless one is open; the next writes join it.
  std::expected<void, db::DbError> begin();
  // One more action's rows are written: a full or old batch is committed.
  std::expected<void, db::DbError> written();
  // Commits the open batch, if any.
  std::expected<void, db::DbError> commit();

 private:
  db::Db& db_;
  protocol::Clock& clock_;
  bool open_ = false;
  std::size_t rows_ = 0;
  std::uint64_t opened_ms_ = 0;
};

}  // namespace corvessa::engine::exec
