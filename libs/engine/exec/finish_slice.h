#pragma once

#include <expected>
#include <functional>
#include <vector>

#include "engine/db/db.h"

namespace corvessa::engine::exec {

// The rows of finished transfers waiting to be committed together, so that a
// slice of results costs one synchronous commit instead of one per file.
// What depends on a row being durable (the cycle's maps, events, removing a
// replaced file) follows the commit.
class FinishSlice {
 public:
  using Rows = std::function<std::expected<void, db::DbError>(db::Db&)>;
  using Then = std::function<void()>;

  void add(Rows rows, Then then = {});
  bool empty() const { return rows_.empty(); }

  // Writes every pending row in one transaction, then runs the follow-ups in
  // the order they were added; a follow-up may add rows for the next commit.
  // On failure nothing of the slice is written and no follow-up runs.
  std::expected<void, db::DbError> commit(db::Db& db);

 private:
  std::vector<Rows> rows_;
  std::vector<Then> then_;
};

}  // namespace corvessa::engine::exec
