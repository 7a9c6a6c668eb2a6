#pragma once

#include <expected>
#include <functional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/db/db.h"
#include "platform/local_fs.h"
#include "platform/relpath.h"

namespace corvessa::engine::exec {

// Crash points of a commit (see crash_point.h): downloads are moved into
// place and their folders not yet flushed; the folders are flushed and the
// rows not yet committed; the rows are committed and nothing that follows
// them has run.
inline constexpr std::string_view kCrashBeforeFlush = "before_flush";
inline constexpr std::string_view kCrashFlushed = "flushed";
inline constexpr std::string_view kCrashSliceCommitted = "slice_committed";

// The rows of finished transfers waiting to be committed together, so that a
// slice of results costs one synchronous commit instead of one per file.
// What depends on a row being durable (the cycle's maps, events, removing a
// replaced file) follows the commit.
class FinishSlice {
 public:
  using Rows = std::function<std::expected<void, db::DbError>(db::Db&)>;
  using Then = std::function<void()>;

  void add(Rows rows, Then then = {});
  // A folder that a rename of this slice changed unflushed: it is flushed,
  // once however many renames touched it, before the rows are committed.
  void flush(platform::RelPath dir);
  // Hands the folders waiting for their flush to the caller, who flushes
  // them before the next commit.
  std::set<platform::RelPath> take_folders() { return std::exchange(dirs_, {}); }
  bool empty() const { return rows_.empty() && dirs_.empty(); }

  // Flushes the folders, writes every pending row in one transaction, then
  // runs the follow-ups in the order they were added; a follow-up may add
  // rows for the next commit. On failure nothing of the slice is written and
  // no follow-up runs.
  std::expected<void, db::DbError> commit(db::Db& db, const platform::LocalFs& fs);

 private:
  std::vector<Rows> rows_;
  std::vector<Then> then_;
  std::set<platform::RelPath> dirs_;
};

}  // namespace corvessa::engine::exec
