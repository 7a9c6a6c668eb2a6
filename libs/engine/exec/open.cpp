/*
 * Opens the engine on its database: it prepares the stored state first and constructs the engine
 * only if every step succeeded. Stored monotonic times are set to the present, then the selective
 * set is loaded. The first error ends the opening and is returned to the caller.
 */
#include <algorithm>
#include <utility>

#include "engine/db/meta.h"
#include "engine/exec/engine.h"
#include "engine/exec/guard_seen.h"
#include "protocol/node_id_set.h"

namespace corvessa::engine::exec {
namespace {

// The monotonic clock restarts with the process: stored times count from now.
EngineResult<void> rebase_recent(db::Db& db, std::uint64_t now) {
  return db.execute("UPDATE recent SET at_ms=?1", now);
}

EngineResult<void> rebase_guard_seen(db::Db& db, protocol::Clock& clock) {
  auto text = db.meta_get(db::kMetaGuardSeen);
  if (!text) return std::unexpected(std::move(text.error()));
  // Nothing was stored, so there is nothing to rewrite.
  if (!*text) return {};
  SeenMap seen = guard_seen_parse(**text);
  const std::uint64_t now = clock.monotonic_ms();
  // All entries get the same time; their keys and the rest of each sign are kept.
  for (auto& [key, sign] : seen) sign.at_ms = now;
  return db.execute(db::kMetaSetSql, db::kMetaGuardSeen, guard_seen_text(seen));
}

// A failed read is an error, while an absent or unreadable set counts as empty.
EngineResult<std::set<protocol::NodeId>> load_selective(db::Db& db) {
  auto text = db.meta_get(db::kMetaSelective);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text) return {};
  return protocol::read_node_id_set(**text).value_or(protocol::NodeIdSet{});
}

}  // namespace

EngineResult<Engine> Engine::open(const std::filesystem::path& db_path, Parts parts,
                                  EngineConfig config) {
  auto db = db::Db::open(db_path);
  if (!db) return std::unexpected(std::move(db.error()));
  // The clock is used here before `parts` is moved into the constructor below.
  if (auto rebased = rebase_recent(*db, parts.clock->monotonic_ms()); !rebased) {
    return std::unexpected(std::move(rebased.error()));
  }
  if (auto rebased = rebase_guard_seen(*db, *parts.clock); !rebased) {
    return std::unexpected(std::move(rebased.error()));
  }
  auto selective = load_selective(*db);
  if (!selective) return std::unexpected(std::move(selective.error()));
  return Engine(std::move(*db), db_path, std::move(parts), std::move(config),
                std::move(*selective));
}

// `worker_limit_` reads `config_`, and `workers_now_` reads `worker_limit_`, so the class must
// declare them in that order. A configuration of 0 workers gives 1.
Engine::Engine(db::Db db, std::filesystem::path db_path, Parts parts, EngineConfig config,
               std::set<protocol::NodeId> selective)
    : db_(std::move(db)),
      db_path_(std::move(db_path)),
      fs_(std::move(parts.fs)),
      rules_(std::move(parts.rules)),
      api_(std::move(parts.api)),
      clock_(std::move(parts.clock)),
      sink_(std::move(parts.sink)),
      root_check_(std::move(parts.root_check)),
      config_(std::move(config)),
      selective_(std::move(selective)),
      worker_limit_(std::max<std::size_t>(config_.workers, 1)),
      workers_now_(worker_limit_) {}

}  // namespace corvessa::engine::exec
