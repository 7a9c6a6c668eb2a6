/*
 * Forwards the sync API to `inner_`, and changes or refuses a handful of calls. account() rewrites
 * the answer; the shared-folder, Plesk-backup and wipe-report calls are settled locally without
 * reaching `inner_`; the rest pass arguments, results and errors straight through. No state is
 * kept between calls here, so upload ids, cursors and page tokens mean whatever the inner API
 * takes them to mean.
 */
#include "service/space_api.h"

namespace corvessa::service {
namespace {

using protocol::ApiError;
using protocol::ClientError;
using protocol::ErrorCode;
template <class T>
using Result = protocol::SyncApi::Result<T>;

// Wraps the refusal as an `ApiError` with a code, so that a caller can branch on it as on any
// other API error.
std::unexpected<ClientError> refused(ErrorCode code, std::string message) {
  return std::unexpected(ClientError::api(ApiError{.code = code, .message = std::move(message)}));
}

}  // namespace

Result<protocol::AccountStatus> SpaceApi::account() {
  auto status = inner_->account();
  // A failure goes back as it came, since there is no status to rewrite.
  if (!status) return status;
  status->root_id = root_id_;
  // A fresh `Quota` drops every field but `used`: with 40 used, the engine sees 40 and the
  // defaults for the rest, whatever the account's limit was.
  status->quota = protocol::Quota{.used = status->quota.used};
  return status;
}

Result<protocol::TreePage> SpaceApi::list_tree(std::optional<std::string_view> page_token) {
  // Pages come back as `inner_` gives them, with no filtering by `root_id_`.
  return inner_->list_tree(page_token);
}

Result<protocol::ChangesPage> SpaceApi::changes(const protocol::Cursor& cursor, std::uint32_t limit,
                                                std::uint32_t wait_s) {
  return inner_->changes(cursor, limit, wait_s);
}

Result<protocol::Cursor> SpaceApi::latest_cursor() { return inner_->latest_cursor(); }

Result<protocol::Entry> SpaceApi::create_folder(const protocol::CreateFolderRequest& request,
                                                std::string_view idempotency_key) {
  // The key goes on unchanged, here and in the other calls that take one, so a caller's retry with
  // the same key still carries it to `inner_`.
  return inner_->create_folder(request, idempotency_key);
}

Result<protocol::UploadSession> SpaceApi::upload_create(
    const protocol::UploadCreateRequest& request, std::string_view idempotency_key) {
  return inner_->upload_create(request, idempotency_key);
}

Result<std::uint64_t> SpaceApi::upload_offset(const protocol::UploadId& upload_id) {
  return inner_->upload_offset(upload_id);
}

Result<std::uint64_t> SpaceApi::upload_chunk(const protocol::UploadId& upload_id,
                                             std::uint64_t offset,
                                             std::span<const std::uint8_t> bytes) {
  // The offset is not checked and the bytes are not copied here, so the span must stay valid until
  // the call returns.
  return inner_->upload_chunk(upload_id, offset, bytes);
}

Result<protocol::Entry> SpaceApi::commit_upload(const protocol::CommitRequest& request,
                                                std::string_view idempotency_key) {
  return inner_->commit_upload(request, idempotency_key);
}

Result<protocol::Entry> SpaceApi::move_node(const protocol::MoveRequest& request,
                                            std::string_view idempotency_key) {
  return inner_->move_node(request, idempotency_key);
}

Result<void> SpaceApi::trash_node(const protocol::TrashRequest& request,
                                  std::string_view idempotency_key) {
  return inner_->trash_node(request, idempotency_key);
}

Result<protocol::DownloadChunk> SpaceApi::download(const protocol::DownloadRequest& request) {
  return inner_->download(request);
}

Result<void> SpaceApi::report_mass_change(const protocol::MassChangeReport& report) {
  return inner_->report_mass_change(report);
}

Result<protocol::Entry> SpaceApi::upload_direct(const protocol::DirectUploadRequest& request,
                                                std::span<const std::uint8_t> content,
                                                std::string_view idempotency_key) {
  return inner_->upload_direct(request, content, idempotency_key);
}

Result<protocol::TrashPage> SpaceApi::list_trash(std::uint32_t limit,
                                                 std::optional<std::string_view> cursor) {
  return inner_->list_trash(limit, cursor);
}

Result<std::vector<protocol::TrashRestoreResult>> SpaceApi::restore_trash(
    std::span<const protocol::NodeId> nodes, std::string_view idempotency_key) {
  return inner_->restore_trash(nodes, idempotency_key);
}

Result<protocol::WorkspaceList> SpaceApi::list_workspaces() { return inner_->list_workspaces(); }

Result<std::unique_ptr<protocol::SyncApi>> SpaceApi::workspace(std::string_view workspace_id) {
  // The API handed back is the one `inner_` made, not wrapped in a `SpaceApi`, so this `root_id_`
  // is not applied to it.
  return inner_->workspace(workspace_id);
}

Result<protocol::SharedList> SpaceApi::list_shared() {
  return refused(ErrorCode::kFeatureDisabled, "cartelle condivise non disponibili");
}

// Success with a null pointer, not an error: a caller must test the pointer as well as the result
// before using it.
Result<std::unique_ptr<protocol::SyncApi>> SpaceApi::shared(std::string_view) { return nullptr; }

Result<protocol::RansomwareList> SpaceApi::ransomware_list() { return inner_->ransomware_list(); }

Result<std::optional<protocol::RansomwareListUpdate>> SpaceApi::ransomware_list_if_changed(
    std::optional<std::string_view> etag) {
  return inner_->ransomware_list_if_changed(etag);
}

Result<protocol::SecurityPauseResult> SpaceApi::report_security_pause(
    const protocol::SecurityPauseReport& report) {
  return inner_->report_security_pause(report);
}

Result<std::optional<protocol::PleskBackupFolder>> SpaceApi::plesk_backup_folder() {
  // An error rather than an empty optional, which would be a successful answer without a folder.
  return refused(ErrorCode::kFeatureDisabled, "cartella Backup Plesk non disponibile");
}

// Null on success, as for shared().
Result<std::unique_ptr<protocol::SyncApi>> SpaceApi::plesk_backup() { return nullptr; }

Result<void> SpaceApi::device_wipe_done(const protocol::WipeDoneReport&) {
  // The report is dropped, and the code is kNotFound, unlike the kFeatureDisabled of the other
  // refusals.
  return refused(ErrorCode::kNotFound, "cancellazione a distanza non disponibile");
}

// Not limited to the sub-tree: the logout goes to the `inner_` that other owners may share.
Result<void> SpaceApi::logout() { return inner_->logout(); }

}  // namespace corvessa::service
