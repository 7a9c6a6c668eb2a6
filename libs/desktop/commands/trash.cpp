/*
 * Answers the pages' trash commands through the handle that the bridge gives out. Each command
 * asks for the handle anew, for the workspace named in its arguments or for none. Without a
 * handle, the availability command answers false, while listing and restoring answer one shared
 * not-found failure.
 */
#include "desktop/commands/trash.h"

#include <optional>
#include <string>
#include <vector>

#include "base/json/json.h"
#include "desktop/bridge/status.h"
#include "protocol/error_code.h"

namespace corvessa::desktop::commands {
namespace {

using service::ServiceError;

// Null or missing `workspace` has no entry in `args`, so the bridge gets nullopt. A given one is
// passed as a view into `args`, which outlives the call.
std::optional<service::TrashHandle> handle_for(CommandContext& context, const Args& args) {
  const std::string* workspace = args.find<std::string>("workspace");
  return bridge::trash(*context.app,
                       workspace ? std::optional<std::string_view>(*workspace) : std::nullopt);
}

// No running service, or no trash on its server.
Answer no_trash() {
  return Answer::failure(
      ServiceError(ServiceError::Server{.code = protocol::ErrorCode::kNotFound}));
}

// `T` needs a JSON conversion, because a success is written out with to_value.
template <class T>
Answer answer_of(const std::expected<T, ServiceError>& result) {
  if (!result) return Answer::failure(result.error());
  return Answer::success(base::json::to_value(*result));
}

}  // namespace

Answer trash_available(CommandContext& context, const Args& args) {
  return Answer::success(handle_for(context, args).has_value());
}

Answer trash_list(CommandContext& context, const Args& args) {
  const std::optional<service::TrashHandle> handle = handle_for(context, args);
  if (!handle) return no_trash();
  // No cursor asks for the first page; later ones pass the `next_cursor` of the page before.
  const std::string* cursor = args.find<std::string>("cursor");
  return answer_of(
      handle->list_trash(cursor ? std::optional<std::string_view>(*cursor) : std::nullopt));
}

Answer trash_restore(CommandContext& context, const Args& args) {
  const std::optional<service::TrashHandle> handle = handle_for(context, args);
  if (!handle) return no_trash();
  std::vector<protocol::NodeId> ids;
  // An empty `ids` is not refused here: the handle is called with an empty vector.
  for (const std::string& id : args.get<std::vector<std::string>>("ids")) ids.emplace_back(id);
  return answer_of(handle->restore_trash(ids));
}

}  // namespace corvessa::desktop::commands
