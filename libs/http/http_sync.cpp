/*
 * Sends the authenticated requests of one archive scope and turns refusals into ClientError.
 * create builds the session, and clients for other scopes are made from an existing client and
 * share it, so a close reaches them all. send goes through send_request, which gets a token,
 * builds the address, sends over the current route and repeats once with a renewed token.
 * entry_from reads a node and first needs the scope's root id from root.
 */
#include "http/http_sync.h"

#include <algorithm>

#include "base/json/write.h"
#include "http/answers.h"
#include "http/compat_repair.h"
#include "http/transport.h"

namespace corvessa::http {
namespace {

using protocol::ClientError;
using protocol::ErrorCode;

bool has_code(const ClientError& error, ErrorCode code) {
  const protocol::ApiError* api = error.api_error();
  return api != nullptr && api->code == code;
}

RequestKind json_request(std::string method, const base::json::Value& body) {
  return {.method = std::move(method),
          .body = base::json::write_compact(base::json::sorted_keys(body)),
          .json = true};
}

bool is_share_id(std::string_view id) {
  // all_of is true for an empty range, so the empty id is refused separately.
  return !id.empty() && std::ranges::all_of(id, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

RequestKind RequestKind::post_json(const base::json::Value& body) {
  return json_request("POST", body);
}

RequestKind RequestKind::patch_json(const base::json::Value& body) {
  return json_request("PATCH", body);
}

std::expected<std::unique_ptr<HttpSync>, ClientError> HttpSync::create(
    std::string_view address, ClientOptions options, std::shared_ptr<protocol::TokenStore> store,
    std::shared_ptr<protocol::Clock> clock) {
  auto auth = HttpAuth::create(address, std::move(options));
  if (!auth) return std::unexpected(std::move(auth.error()));
  auto session = std::make_shared<Session>(std::move(*auth), std::move(store), std::move(clock));
  return std::make_unique<HttpSync>(Scope{Scope::Personal{}}, std::move(session));
}

HttpSync::HttpSync(Scope scope, std::shared_ptr<Session> session,
                   std::optional<protocol::NodeId> root)
    : scope_(std::move(scope)), session_(std::move(session)), root_(std::move(root)) {}

std::expected<Response, ClientError> HttpSync::send(const RequestKind& kind,
                                                    const std::vector<std::string>& segments,
                                                    const QueryParams& query,
                                                    const Headers& headers) {
  return send_request(kind, segments, query, headers, false);
}

std::expected<Response, ClientError> HttpSync::send_request(
    const RequestKind& kind, const std::vector<std::string>& segments, const QueryParams& query,
    const Headers& headers, bool signing_out) {
  // Checked before a token is asked for, so that nothing at all goes out.
  if (const auto* unsafe = line_breaking_header(headers)) {
    return std::unexpected(ClientError::protocol("intestazione non valida: " + unsafe->first));
  }
  session_->resave_if_due();
  // Read before the token and used again in renew_after_refusal, so that both calls go by the same
  // starting point.
  const std::uint64_t generation = session_->refresh_generation();
  auto token = session_->current_access(generation);
  if (!token) return std::unexpected(std::move(token.error()));
  HttpAuth& auth = session_->auth();
  const ClientOptions& options = auth.options();
  auto url = endpoint(auth.api_base(), segments);
  if (!url) return std::unexpected(std::move(url.error()));
  const std::string target = with_query(std::move(*url), query);

  // Two passes at most: a refusal for an expired token on the first renews it and continues. A 401
  // on the second meets neither check below and is handed back as a plain response.
  for (bool repeated = false;; repeated = true) {
    // Built anew on each pass, because sending moves it away and the token may have changed. The
    // body is copied from kind, while byte bodies stay in the caller's memory.
    Request request{.method = kind.method,
                    .url = target,
                    .headers = {{"Authorization", "Bearer " + token->expose()},
                                {"Accept", "application/json"},
                                {"Accept-Language", options.accept_language},
                                {"X-Client-Version", options.client_version}},
                    .body = kind.body,
                    .borrowed_body = kind.bytes,
                    .max_body = kind.max_body,
                    .range = kind.range};
    if (kind.transfer) request.stop = session_->transfer_stop();
    if (kind.json) request.headers.emplace_back("Content-Type", "application/json");
    request.headers.insert(request.headers.end(), headers.begin(), headers.end());
    auth.pace();
    // An engine left running after a sign-out sends nothing more, not even
    // with a token it already held.
    if (session_->closed() && !signing_out) return std::unexpected(Session::no_credentials());
    // The generation ties a failure to the route this request used, even if another has become
    // current meanwhile.
    auto [route_agent, route_generation] = auth.routing().current();
    // Copied before request is moved away. For a kind that is no transfer it reports no stop, so
    // the failure counts against the route.
    const std::stop_token stop = request.stop;
    auto response = route_agent->send(std::move(request));
    if (!response) {
      // The route is not to blame for a transfer we ended ourselves.
      if (!stop.stop_requested()) auth.routing().report_failure(route_generation, response.error());
      return std::unexpected(transport(response.error()));
    }
    if (response->status == 401 && !repeated) {
      ClientError error = api_error(*response);
      // A 401 for another reason would not be cured by a new token, so it is returned at once.
      if (!has_code(error, ErrorCode::kTokenExpired) &&
          !has_code(error, ErrorCode::kUnauthenticated)) {
        return std::unexpected(std::move(error));
      }
      token = session_->renew_after_refusal(*token, generation);
      if (!token) return std::unexpected(std::move(token.error()));
      continue;
    }
    // A 403 is an error whatever its code. Revocation also drops the credentials; a wipe order
    // lets the session choose the error to return.
    if (response->status == 403) {
      ClientError error = api_error(*response);
      if (has_code(error, ErrorCode::kDeviceRevoked)) session_->forget_credentials();
      if (has_code(error, ErrorCode::kDeviceWipe)) error = session_->on_wipe(std::move(error));
      return std::unexpected(std::move(error));
    }
    return std::move(*response);
  }
}

protocol::SyncApi::Result<protocol::NodeId> HttpSync::root() {
  {
    // Released before any request, because cache_root takes the same mutex. Callers that find no
    // root at the same time may each ask the server.
    std::lock_guard lock(root_mutex_);
    if (root_) return *root_;
  }
  if (std::holds_alternative<Scope::Personal>(scope_.kind)) {
    auto status = account();
    if (!status) return std::unexpected(std::move(status.error()));
    return protocol::NodeId(status->root_id);
  }
  const auto* space = std::get_if<Scope::Workspace>(&scope_.kind);
  if (space == nullptr) return protocol::root_sentinel();
  auto list = list_workspaces();
  if (!list) return std::unexpected(std::move(list.error()));
  const auto listed =
      std::ranges::find(list->workspaces, space->id, [](const auto& info) { return info.id; });
  // The list itself was read, so absence from it is reported as lost access rather than as a
  // failed request.
  if (listed == list->workspaces.end()) {
    return std::unexpected(
        ClientError::api(protocol::ApiError{.code = ErrorCode::kWorkspaceAccessRevoked,
                                            .message = "spazio di lavoro non più nell'elenco"}));
  }
  cache_root(listed->root_id);
  return listed->root_id;
}

void HttpSync::cache_root(const protocol::NodeId& root) {
  std::lock_guard lock(root_mutex_);
  root_ = root;
}

protocol::SyncApi::Result<protocol::Entry> HttpSync::entry_from(base::json::Value value) {
  // The repair needs the root id, so this can send a request of its own and fail with its error.
  auto root_id = root();
  if (!root_id) return std::unexpected(std::move(root_id.error()));
  compat::fix_entry(value, root_id->text());
  auto entry = base::json::read<protocol::Entry>(value);
  if (!entry) return std::unexpected(ClientError::protocol("json: " + entry.error().message));
  return std::move(*entry);
}

protocol::SyncApi::Result<std::unique_ptr<protocol::SyncApi>> HttpSync::workspace(
    std::string_view workspace_id) {
  // No root is given, so root() looks the id up in the workspace list when first asked. An unknown
  // id shows up there, not here.
  return std::make_unique<HttpSync>(Scope{Scope::Workspace{std::string(workspace_id)}}, session_);
}

protocol::SyncApi::Result<std::unique_ptr<protocol::SyncApi>> HttpSync::shared(
    std::string_view share_id) {
  // A success holding null, so callers must test the pointer as well as the result.
  if (!is_share_id(share_id)) return nullptr;
  return std::make_unique<HttpSync>(Scope{Scope::Shared{std::string(share_id)}}, session_,
                                    protocol::root_sentinel());
}

protocol::SyncApi::Result<std::unique_ptr<protocol::SyncApi>> HttpSync::plesk_backup() {
  // The sentinel fills root_ from the start, so root() answers without a request.
  return std::make_unique<HttpSync>(Scope{Scope::PleskBackup{}}, session_,
                                    protocol::root_sentinel());
}

}  // namespace corvessa::http
