#include "engine/exec/finish_slice.h"

#include <utility>

#include "engine/exec/crash_point.h"

namespace corvessa::engine::exec {

void FinishSlice::add(Rows rows, Then then) {
  rows_.push_back(std::move(rows));
  if (then) then_.push_back(std::move(then));
}

std::expected<void, db::DbError> FinishSlice::commit(db::Db& db) {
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
  for (const Then& next : then) next();
  return {};
}

}  // namespace corvessa::engine::exec
