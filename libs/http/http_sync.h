#pragma once

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/value.h"
#include "http/account_logo.h"
#include "http/address.h"
#include "http/client_options.h"
#include "http/request.h"
#include "http/scope.h"
#include "http/session.h"
#include "http/web_handoff.h"
#include "protocol/clock.h"
#include "protocol/sync_api.h"
#include "protocol/token_store.h"

namespace corvessa::http {

// What `HttpSync::send` sends: the method and its body together.
struct RequestKind {
  std::string method;
  std::optional<std::string> body;
  // JSON bodies carry their content type; byte bodies bring their own.
  bool json = false;
  // Byte bodies are sent from the caller's memory, which outlives the call.
  std::optional<std::string_view> bytes;
  std::optional<RangeRead> range;
  std::size_t max_body = kJsonBodyLimit;
  // A transfer of file content: ended when the session's transfers stop.
  bool transfer = false;

  static RequestKind get() { return {.method = "GET"}; }
  static RequestKind head() { return {.method = "HEAD"}; }
  static RequestKind del() { return {.method = "DELETE"}; }
  // Written compactly with the keys of every object in byte order.
  static RequestKind post_json(const base::json::Value& body);
  static RequestKind patch_json(const base::json::Value& body);
  static RequestKind post_bytes(std::span<const std::uint8_t> bytes) {
    return {.method = "POST", .bytes = as_text(bytes), .transfer = true};
  }
  static RequestKind patch_bytes(std::span<const std::uint8_t> bytes) {
    return {.method = "PATCH", .bytes = as_text(bytes), .transfer = true};
  }
  static RequestKind get_range(RangeRead range) {
    return {.method = "GET", .range = range, .transfer = true};
  }

 private:
  static std::string_view as_text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
  }
};

// The archive client of one scope of a signed-in account. All clients made
// from one personal client share its session.
class HttpSync final : public protocol::SyncApi {
 public:
  // The personal client; sends nothing and leaves the store unread.
  static std::expected<std::unique_ptr<HttpSync>, protocol::ClientError> create(
      std::string_view address, ClientOptions options, std::shared_ptr<protocol::TokenStore> store,
      std::shared_ptr<protocol::Clock> clock = std::make_shared<protocol::SystemClock>());

  HttpSync(Scope scope, std::shared_ptr<Session> session,
           std::optional<protocol::NodeId> root = std::nullopt);

  // The authenticated request: the access token (renewed once on a 401 that
  // says it expired), the common headers, then `query` and `headers` in
  // their order. Any answer but a 401 or 403 refusal is handed back.
  std::expected<Response, protocol::ClientError> send(const RequestKind& kind,
                                                      const std::vector<std::string>& segments,
                                                      const QueryParams& query = {},
                                                      const Headers& headers = {});

  std::vector<std::string> scoped(std::vector<std::string> segments) const {
    return scope_.scoped(std::move(segments));
  }
  // The scope's root folder id, looked up once.
  Result<protocol::NodeId> root();
  // A node answer of this scope, repaired and read.
  Result<protocol::Entry> entry_from(base::json::Value value);

  std::optional<protocol::StoredCredentials> credentials() { return session_->credentials(); }
  // For good: nothing is loaded again. Never waits for a renewal in flight,
  // which then keeps and saves nothing.
  void forget_credentials() { session_->forget_credentials(); }
  // Forgets the credentials, and this client and every other of its
  // session send nothing more, but for a sign-out of the server in hand.
  void close() { session_->close(); }
  bool keychain_failed() const { return session_->keychain_failed(); }
  bool wipe_requested() const { return session_->wipe_requested(); }
  void set_device_wipe_supported(bool supported) { session_->set_device_wipe_supported(supported); }
  // Once stopped, uploads and downloads of this client and of every scope
  // made from it end within about a second, and new ones fail at once.
  void set_transfer_stop(std::stop_token stop) { session_->set_transfer_stop(std::move(stop)); }

  Result<protocol::AccountStatus> account() override;
  Result<protocol::TreePage> list_tree(std::optional<std::string_view> page_token) override;
  Result<protocol::ChangesPage> changes(const protocol::Cursor& cursor, std::uint32_t limit,
                                        std::uint32_t wait_s) override;
  Result<protocol::Cursor> latest_cursor() override;
  Result<protocol::Entry> create_folder(const protocol::CreateFolderRequest& request,
                                        std::string_view idempotency_key) override;
  Result<protocol::UploadSession> upload_create(const protocol::UploadCreateRequest& request,
                                                std::string_view idempotency_key) override;
  Result<std::uint64_t> upload_offset(const protocol::UploadId& upload_id) override;
  Result<std::uint64_t> upload_chunk(const protocol::UploadId& upload_id, std::uint64_t offset,
                                     std::span<const std::uint8_t> bytes) override;
  Result<protocol::Entry> commit_upload(const protocol::CommitRequest& request,
                                        std::string_view idempotency_key) override;
  Result<protocol::Entry> move_node(const protocol::MoveRequest& request,
                                    std::string_view idempotency_key) override;
  Result<void> trash_node(const protocol::TrashRequest& request,
                          std::string_view idempotency_key) override;
  Result<protocol::DownloadChunk> download(const protocol::DownloadRequest& request) override;
  Result<void> report_mass_change(const protocol::MassChangeReport& report) override;
  Result<protocol::Entry> upload_direct(const protocol::DirectUploadRequest& request,
                                        std::span<const std::uint8_t> content,
                                        std::string_view idempotency_key) override;
  Result<protocol::TrashPage> list_trash(std::uint32_t limit,
                                         std::optional<std::string_view> cursor) override;
  Result<std::vector<protocol::TrashRestoreResult>> restore_trash(
      std::span<const protocol::NodeId> nodes, std::string_view idempotency_key) override;
  Result<protocol::WorkspaceList> list_workspaces() override;
  Result<std::unique_ptr<SyncApi>> workspace(std::string_view workspace_id) override;
  Result<protocol::SharedList> list_shared() override;
  // Null for an id that is empty or holds anything but ASCII digits.
  Result<std::unique_ptr<SyncApi>> shared(std::string_view share_id) override;
  Result<protocol::RansomwareList> ransomware_list() override;
  Result<std::optional<protocol::RansomwareListUpdate>> ransomware_list_if_changed(
      std::optional<std::string_view> etag) override;
  Result<protocol::SecurityPauseResult> report_security_pause(
      const protocol::SecurityPauseReport& report) override;
  Result<std::optional<protocol::PleskBackupFolder>> plesk_backup_folder() override;
  Result<std::unique_ptr<SyncApi>> plesk_backup() override;
  Result<void> device_wipe_done(const protocol::WipeDoneReport& report) override;
  // Signs out locally whatever the server answers.
  Result<void> logout() override;

  // The one-time address that opens the site page `target` signed in; never
  // retried, a refused token not renewed.
  std::expected<std::string, HandoffFallback> web_handoff(std::string_view target,
                                                          std::chrono::milliseconds timeout);
  // The organisation logo, asked for only when it changed from `etag`.
  Result<LogoAnswer> account_logo(std::optional<std::string_view> etag, bool dark);
  // Whether accepting the legal terms is required and enforced now; absent
  // when unknown. Uses only an access token already in hand.
  std::optional<bool> legal_status();

 private:
  // `send`; `signing_out` lets the request out of a closed session too.
  std::expected<Response, protocol::ClientError> send_request(
      const RequestKind& kind, const std::vector<std::string>& segments, const QueryParams& query,
      const Headers& headers, bool signing_out);
  void cache_root(const protocol::NodeId& root);

  const Scope scope_;
  const std::shared_ptr<Session> session_;
  std::mutex root_mutex_;
  std::optional<protocol::NodeId> root_;
};

}  // namespace corvessa::http
