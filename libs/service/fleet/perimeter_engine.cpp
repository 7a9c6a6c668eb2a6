/*
 * Recovers, wires up and opens an engine for a perimeter whose caller has already claimed the
 * database path. On failure the claim is released here, so the caller must not release it again.
 */
#include "service/fleet/perimeter_engine.h"

#include <utility>

#include "protocol/clock.h"
#include "service/fleet/fleet.h"
#include "service/fleet/state_db.h"

namespace corvessa::service::fleet {

engine::exec::EngineResult<engine::exec::Engine> open_claimed_engine(
    Fleet& fleet, const std::filesystem::path& db, platform::StdFs fs,
    std::shared_ptr<protocol::SyncApi> api, std::unique_ptr<engine::events::EventSink> sink,
    engine::exec::EngineConfig config, engine::exec::RootCheck root_check) {
  // Has to come before the engine opens the file, because recovery may move it away.
  recover_damaged_db(db);
  auto engine = engine::exec::Engine::open(db,
                                           {.fs = std::make_unique<platform::StdFs>(std::move(fs)),
                                            .rules = fleet.rules,
                                            .api = std::move(api),
                                            .clock = std::make_shared<protocol::SystemClock>(),
                                            .sink = std::move(sink),
                                            .root_check = std::move(root_check)},
                                           std::move(config));
  // On success the claim stays with the open engine until whoever closes it releases the same
  // path, as close_plesk does.
  if (!engine) fleet.databases.release(db);
  return engine;
}

}  // namespace corvessa::service::fleet
