#include "service/fleet/perimeter_engine.h"

#include <utility>

#include "service/fleet/state_db.h"

namespace corvessa::service::fleet {

engine::exec::EngineResult<engine::exec::Engine> open_claimed_engine(
    DatabaseClaims& claims, const std::filesystem::path& db, engine::exec::Engine::Parts parts,
    engine::exec::EngineConfig config) {
  recover_damaged_db(db);
  auto engine = engine::exec::Engine::open(db, std::move(parts), std::move(config));
  if (!engine) claims.release(db);
  return engine;
}

}  // namespace corvessa::service::fleet
