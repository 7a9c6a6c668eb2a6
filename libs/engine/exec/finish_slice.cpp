#include "engine/exec/finish_slice.h"

#include <utility>

#include "engine/exec/crash_point.h"

namespace corvessa::engine::exec {

void FinishSlice::add(Rows rows, Then then) {
  rows_.push_back(std::move(rows));
  if (then) then_.push_back(std::move(then));
}

void FinishSlice::flush(platform::RelPath dir) { dirs_.insert(std::move(dir)); }

std::expected<void, db::DbError> FinishSlice::commit(db::Db& db, const platform::LocalFs& fs) {
  if (!dirs_.empty()) {
    crash_point(kCrashBeforeFlush);
    // A row must not say a file is in place before its rename is durable.
    for (const platform::RelPath& dir : std::exchange(dirs_, {})) fs.sync_dir(dir);
    crash_point(kCrashFlushed);
  }
  if (rows_.empty()) return {};
  std::vector<Rows> rows = std::exchange(rows_, {});
  std::vector<Then> then = std::exchange(then_, {});
  auto written = db.tx([&](db::Db& tx) -> std::expected<void, db::DbError> {
    for (const Rows& write : rows) {
      if (auto ok = write(tx); !ok) return ok;
    }
    // Finished transfers, whose rows come with their follow-ups, are what a
    // stop here would leave unrecorded.
    if (!then.empty()) crash_point(kCrashBeforeCommit);
    return {};
  });
  if (!written) return written;
  if (!then.empty()) crash_point(kCrashSliceCommitted);
  for (const Then& next : then) next();
  return {};
}

}  // namespace corvessa::engine::exec
