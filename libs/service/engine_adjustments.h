#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "engine/exec/config.h"
#include "protocol/server_info.h"
#include "protocol/server_limits.h"

// How the server's description of itself tunes every engine of the service.
namespace corvessa::service {

// The largest direct upload taken, whatever the server allows.
inline constexpr std::uint64_t kDirectUploadCap = 8 * 1024 * 1024;
// The direct-upload limit when the server names none.
inline constexpr std::uint64_t kDirectUploadDefault = 1024 * 1024;

struct EngineAdjustments {
  engine::exec::EngineConfig engine;
  // Only when the server offers the trash; the service keeps them.
  std::shared_ptr<const protocol::TrashLimits> trash_limits;
};

// `engine` as the server's description calls for: trash operation ids,
// security-pause reports, the folder depth, and, unless a direct-upload
// limit is configured, the worker count and the direct-upload limit (which
// it logs). Without a description the trash switches are off and the rest
// stays as configured.
EngineAdjustments adjust_engine(engine::exec::EngineConfig engine,
                                const std::optional<protocol::ServerInfo>& info);

}  // namespace corvessa::service
