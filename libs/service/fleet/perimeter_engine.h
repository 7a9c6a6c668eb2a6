#pragma once

#include <filesystem>

#include "engine/exec/engine.h"
#include "service/fleet/db_claims.h"

namespace corvessa::service::fleet {

// Opens the engine of a space, share or website-backup perimeter on its
// database, already claimed in `claims`: a damaged database is set aside
// first, and the claim is given back when the engine does not open.
engine::exec::EngineResult<engine::exec::Engine> open_claimed_engine(
    DatabaseClaims& claims, const std::filesystem::path& db, engine::exec::Engine::Parts parts,
    engine::exec::EngineConfig config);

}  // namespace corvessa::service::fleet
