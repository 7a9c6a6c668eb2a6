#pragma once

#include <memory>
#include <optional>
#include <string>

#include "engine/exec/config.h"
#include "http/http_sync.h"
#include "protocol/server_info.h"
#include "protocol/session.h"
#include "protocol/sync_api.h"
#include "service/fleet/wait_policy.h"
#include "service/layout/workspace_names.h"
#include "service/protection.h"

namespace corvessa::service {

// What the desktop layer starts a service with.
struct ServiceConfig {
  // Every engine's base; the server's description adjusts it at start.
  engine::exec::EngineConfig engine;
  std::string server_url;
  // The synchronised folder.
  std::string local_root;
  // The application's per-user data folder: "stati", the logo cache and the
  // pending wipe confirmation.
  std::string data_dir;
  protocol::DeviceInfo device;
  layout::WorkspaceNames names;
  ProtectionSettings protection;
  fleet::LoopTiming timing;
  // The keyring service name of a pending wipe confirmation's token.
  std::string app_id;
};

// What a start has once the credentials and the HTTP client exist.
struct ServiceConnection {
  // Absent when the server's description could not be read.
  std::optional<protocol::ServerInfo> server_info;
  std::string email;
  // The personal scope.
  std::shared_ptr<protocol::SyncApi> api;
  // When present, the same client as `api`.
  std::shared_ptr<http::HttpSync> http;
};

}  // namespace corvessa::service
