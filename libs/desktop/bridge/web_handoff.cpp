/*
 * Asks the service's HTTP client for a sign-in address without blocking the caller beyond its
 * limit. The client is taken out of the slot under the lock, and the request runs on a spawned
 * thread that answers through a promise.
 */
#include "desktop/bridge/web_handoff.h"

#include <future>
#include <memory>
#include <utility>
#include <variant>

#include "desktop/bridge/spawn.h"

namespace corvessa::desktop::bridge {
namespace {

using Answer = std::expected<std::string, http::HandoffFallback>;
using Kind = http::HandoffFallback::Kind;

Answer fallback(Kind kind) { return std::unexpected(http::HandoffFallback{.kind = kind}); }

}  // namespace

Answer web_handoff(App& app, std::string_view target, std::chrono::milliseconds limit) {
  // The client alone is borrowed: the slot is free again during the request.
  std::shared_ptr<http::HttpSync> client = app.state.slot.with([](Slot& slot) {
    const auto* service = std::get_if<service::SyncService>(&slot);
    return service != nullptr ? service->http_client() : nullptr;
  });
  if (client == nullptr) return fallback(Kind::kNotSignedIn);

  // Shared with the thread, which may outlive this call: a late `set_value` still finds its
  // promise.
  auto result = std::make_shared<std::promise<Answer>>();
  std::future<Answer> answer = result->get_future();
  // `target` is copied because the caller's view may be gone before the thread reads it.
  const bool started = spawn([client = std::move(client), target = std::string(target), limit,
                              result] { result->set_value(client->web_handoff(target, limit)); });
  if (!started || answer.wait_for(limit) != std::future_status::ready) {
    return fallback(Kind::kTimedOut);
  }
  return answer.get();
}

}  // namespace corvessa::desktop::bridge
