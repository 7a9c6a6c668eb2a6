// The account-level requests: the same paths from every scope.
#include "http/answers.h"
#include "http/http_sync.h"

namespace corvessa::http {
namespace {

using base::json::Value;
template <class T>
using Result = protocol::SyncApi::Result<T>;

constexpr std::size_t kMaxEtagLength = 200;

// The answer's entity tag when it is visible ASCII of a usable length.
std::optional<std::string> usable_etag(const Response& response) {
  // A missing, blank, overlong or non-ASCII tag gives nullopt rather than an error, so a bad
  // header never costs the caller the answer it came with.
  const std::string* header = response.header("ETag");
  if (header == nullptr) return std::nullopt;
  for (const char c : *header) {
    // Tab and space pass here because the ends are trimmed below. Bytes above 0x7F are refused
    // whether char is signed (negative, so below ' ') or unsigned (above '~').
    if (c != '\t' && (c < ' ' || c > '~')) return std::nullopt;
  }
  const auto first = header->find_first_not_of(" \t");
  if (first == std::string::npos) return std::nullopt;
  const auto last = header->find_last_not_of(" \t");
  std::string tag = header->substr(first, last - first + 1);
  // Measured after trimming: 200 characters with blanks around them are kept, 201 are dropped. The
  // quotes count too, since they stay part of the tag.
  if (tag.size() > kMaxEtagLength) return std::nullopt;
  return tag;
}

// Takes the result of send directly, so a transport error passes through unchanged and a
// non-success status becomes an api_error. The body of a successful answer is ignored.
Result<void> without_body(std::expected<Response, protocol::ClientError> response) {
  if (!response) return std::unexpected(std::move(response.error()));
  if (!is_success(response->status)) return std::unexpected(api_error(*response));
  return {};
}

}  // namespace

Result<protocol::AccountStatus> HttpSync::account() {
  auto response = send(RequestKind::get(), {"account"});
  if (!response) return std::unexpected(std::move(response.error()));
  auto status = ok_json<protocol::AccountStatus>(*response);
  // The path is the same in every scope, so root_id is cached as this object's root only when its
  // scope is Personal.
  if (status && std::holds_alternative<Scope::Personal>(scope_.kind)) {
    cache_root(protocol::NodeId(status->root_id));
  }
  return status;
}

Result<protocol::WorkspaceList> HttpSync::list_workspaces() {
  auto response = send(RequestKind::get(), {"workspaces"});
  if (!response) return std::unexpected(std::move(response.error()));
  return ok_json<protocol::WorkspaceList>(*response);
}

Result<protocol::SharedList> HttpSync::list_shared() {
  auto response = send(RequestKind::get(), {"shared"});
  if (!response) return std::unexpected(std::move(response.error()));
  return ok_json<protocol::SharedList>(*response);
}

// Success with an empty optional is distinct from an error: the request worked, but the answer
// held no folder.
Result<std::optional<protocol::PleskBackupFolder>> HttpSync::plesk_backup_folder() {
  auto response = send(RequestKind::get(), {"plesk-backup"});
  if (!response) return std::unexpected(std::move(response.error()));
  auto info = ok_json<protocol::PleskBackupInfo>(*response);
  if (!info) return std::unexpected(std::move(info.error()));
  return std::move(info->plesk_backup);
}

Result<protocol::RansomwareList> HttpSync::ransomware_list() {
  auto response = send(RequestKind::get(), {"ransomware-list"});
  if (!response) return std::unexpected(std::move(response.error()));
  return ok_json<protocol::RansomwareList>(*response);
}

// nullopt means the server answered 304 and the caller's copy still holds. Without an etag the
// request is unconditional.
Result<std::optional<protocol::RansomwareListUpdate>> HttpSync::ransomware_list_if_changed(
    std::optional<std::string_view> etag) {
  Headers headers;
  if (etag) headers.emplace_back("If-None-Match", std::string(*etag));
  auto response = send(RequestKind::get(), {"ransomware-list"}, {}, headers);
  if (!response) return std::unexpected(std::move(response.error()));
  // Tested before ok_json because a 304 carries no body to parse.
  if (response->status == 304) return std::nullopt;
  auto list = ok_json<protocol::RansomwareList>(*response);
  if (!list) return std::unexpected(std::move(list.error()));
  // The list is returned even when its tag is unusable; etag is then empty, and the caller has
  // nothing to make its next request conditional with.
  return protocol::RansomwareListUpdate{.list = std::move(*list), .etag = usable_etag(*response)};
}

Result<void> HttpSync::device_wipe_done(const protocol::WipeDoneReport& report) {
  return without_body(send(RequestKind::post_json(report.to_body()), {"device", "wipe-done"}));
}

Result<void> HttpSync::report_mass_change(const protocol::MassChangeReport& report) {
  return without_body(send(RequestKind::post_json(report.to_body()), {"reports", "mass-change"}));
}

// Unlike the two reports above, the answer's body matters here and is parsed into the result.
Result<protocol::SecurityPauseResult> HttpSync::report_security_pause(
    const protocol::SecurityPauseReport& report) {
  auto response = send(RequestKind::post_json(report.to_body()), {"security-pause"});
  if (!response) return std::unexpected(std::move(response.error()));
  return ok_json<protocol::SecurityPauseResult>(*response);
}

// The outcome is held in a local so that the request goes out before the credentials are dropped,
// and they are dropped before any error is returned. A caller that gets an error is therefore
// still signed out on this side.
Result<void> HttpSync::logout() {
  auto response = send_request(RequestKind::post_json(Value(base::json::Object{})),
                               {"auth", "logout"}, {}, {}, true);
  // Signed out locally whatever became of the request.
  session_->forget_credentials();
  return without_body(std::move(response));
}

}  // namespace corvessa::http
