#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/server_limits.h"
#include "protocol/sync_api.h"
#include "protocol/trash.h"
#include "service/channel.h"
#include "service/commands.h"
#include "service/service_error.h"

namespace corvessa::service {

// One trash of the running service, for the duration of one command. It
// keeps what it needs alive should the service stop meanwhile.
struct TrashHandle {
  // Asks the loop for a sync after a restore.
  Sender<Msg> sender;
  // The space's id; absent for the personal trash. Only for the log.
  std::optional<std::string> workspace;
  std::shared_ptr<protocol::SyncApi> api;
  std::shared_ptr<const protocol::TrashLimits> limits;

  // One page of the server's page size.
  std::expected<protocol::TrashPage, ServiceError> list_trash(
      std::optional<std::string_view> cursor) const;
  // Restores `ids` with what was deleted together with restored folders,
  // then asks for a sync.
  std::expected<std::vector<protocol::TrashRestoreResult>, ServiceError> restore_trash(
      const std::vector<protocol::NodeId>& ids) const;
};

}  // namespace corvessa::service
