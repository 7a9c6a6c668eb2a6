/*
 * Runs trash commands against the API with the server's limits and turns a protocol error into a
 * `ServiceError`. Neither method changes the handle; a restore reaches the loop only as a message
 * through `sender`.
 */
#include "service/trash_handle.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "protocol/clock.h"
#include "service/account/trash_restore.h"
#include "service/debug_text.h"
#include "service/log/logfile.h"

namespace corvessa::service {

std::expected<protocol::TrashPage, ServiceError> TrashHandle::list_trash(
    std::optional<std::string_view> cursor) const {
  auto page = api->list_trash(account::trash::page_size(*limits), cursor);
  if (!page) return std::unexpected(ServiceError::from(std::move(page.error())));
  return std::move(*page);
}

std::expected<std::vector<protocol::TrashRestoreResult>, ServiceError> TrashHandle::restore_trash(
    const std::vector<protocol::NodeId>& ids) const {
  protocol::SystemClock clock;
  // The clock is a local, so it must outlive this call. An error returns early, with no log line
  // and no sync.
  auto results = account::trash::restore_with_contents(*api, *limits, ids, {.clock = clock});
  if (!results) return std::unexpected(ServiceError::from(std::move(results.error())));
  const auto restored = std::ranges::count_if(*results, [](const protocol::TrashRestoreResult& r) {
    return r.status == protocol::RestoreStatus::kRestored;
  });
  logfile::info(
      fmt::format("ripristino dal cestino{}: {} su {} elementi",
                  workspace ? " dello spazio " + debug::bare_text(*workspace) : std::string(),
                  restored, ids.size()));
  // Sent even when `restored` is 0, since a successful call may still report unrestored items.
  sender.send(Command::SyncNow{});
  return std::move(*results);
}

}  // namespace corvessa::service
