#pragma once

#include <filesystem>
#include <memory>

#include "engine/events.h"
#include "engine/exec/engine.h"
#include "platform/std_fs.h"
#include "protocol/sync_api.h"

namespace corvessa::service::fleet {

class Fleet;

// Opens the engine of a space, share or website-backup perimeter on its
// database, already claimed in the fleet's claims, with the fleet's naming
// rules and the system clock: a damaged database is set aside first, and the
// claim is given back when the engine does not open. `root_check` tells the
// engine its folder is the perimeter's, as the marker placed in it says.
engine::exec::EngineResult<engine::exec::Engine> open_claimed_engine(
    Fleet& fleet, const std::filesystem::path& db, platform::StdFs fs,
    std::shared_ptr<protocol::SyncApi> api, std::unique_ptr<engine::events::EventSink> sink,
    engine::exec::EngineConfig config, engine::exec::RootCheck root_check);

}  // namespace corvessa::service::fleet
