#include "protocol/testing/scripted_sync_api.h"

namespace corvessa::protocol::testing {

namespace {

std::optional<std::string> copy(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  return std::string(*text);
}

std::vector<std::uint8_t> copy(std::span<const std::uint8_t> bytes) {
  return {bytes.begin(), bytes.end()};
}

}  // namespace

std::vector<Call> ScriptedSyncApi::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void ScriptedSyncApi::log(Call call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
}

SyncApi::Result<AccountStatus> ScriptedSyncApi::account() {
  log(call::Account{});
  return answers_.account.next("account");
}

SyncApi::Result<TreePage> ScriptedSyncApi::list_tree(std::optional<std::string_view> page_token) {
  log(call::ListTree{copy(page_token)});
  return answers_.list_tree.next("list_tree");
}

SyncApi::Result<ChangesPage> ScriptedSyncApi::changes(const Cursor& cursor, std::uint32_t limit,
                                                      std::uint32_t wait_s) {
  log(call::Changes{cursor, limit, wait_s});
  return answers_.changes.next("changes");
}

SyncApi::Result<Cursor> ScriptedSyncApi::latest_cursor() {
  log(call::LatestCursor{});
  return answers_.latest_cursor.next("latest_cursor");
}

SyncApi::Result<Entry> ScriptedSyncApi::create_folder(const CreateFolderRequest& request,
                                                      std::string_view idempotency_key) {
  log(call::CreateFolder{request, std::string(idempotency_key)});
  return answers_.create_folder.next("create_folder");
}

SyncApi::Result<UploadSession> ScriptedSyncApi::upload_create(const UploadCreateRequest& request,
                                                              std::string_view idempotency_key) {
  log(call::UploadCreate{request, std::string(idempotency_key)});
  return answers_.upload_create.next("upload_create");
}

SyncApi::Result<std::uint64_t> ScriptedSyncApi::upload_offset(const UploadId& upload_id) {
  log(call::UploadOffset{upload_id});
  return answers_.upload_offset.next("upload_offset");
}

SyncApi::Result<std::uint64_t> ScriptedSyncApi::upload_chunk(const UploadId& upload_id,
                                                             std::uint64_t offset,
                                                             std::span<const std::uint8_t> bytes) {
  log(call::UploadChunk{upload_id, offset, copy(bytes)});
  return answers_.upload_chunk.next("upload_chunk");
}

SyncApi::Result<Entry> ScriptedSyncApi::commit_upload(const CommitRequest& request,
                                                      std::string_view idempotency_key) {
  log(call::CommitUpload{request, std::string(idempotency_key)});
  return answers_.commit_upload.next("commit_upload");
}

SyncApi::Result<Entry> ScriptedSyncApi::move_node(const MoveRequest& request,
                                                  std::string_view idempotency_key) {
  log(call::MoveNode{request, std::string(idempotency_key)});
  return answers_.move_node.next("move_node");
}

SyncApi::Result<void> ScriptedSyncApi::trash_node(const TrashRequest& request,
                                                  std::string_view idempotency_key) {
  log(call::TrashNode{request, std::string(idempotency_key)});
  return answers_.trash_node.next("trash_node");
}

SyncApi::Result<DownloadChunk> ScriptedSyncApi::download(const DownloadRequest& request) {
  log(call::Download{request});
  return answers_.download.next("download");
}

SyncApi::Result<void> ScriptedSyncApi::report_mass_change(const MassChangeReport& report) {
  log(call::ReportMassChange{report});
  return answers_.report_mass_change.next("report_mass_change");
}

SyncApi::Result<Entry> ScriptedSyncApi::upload_direct(const DirectUploadRequest& request,
                                                      std::span<const std::uint8_t> content,
                                                      std::string_view idempotency_key) {
  log(call::UploadDirect{request, copy(content), std::string(idempotency_key)});
  return answers_.upload_direct.next("upload_direct");
}

SyncApi::Result<TrashPage> ScriptedSyncApi::list_trash(std::uint32_t limit,
                                                       std::optional<std::string_view> cursor) {
  log(call::ListTrash{limit, copy(cursor)});
  return answers_.list_trash.next("list_trash");
}

SyncApi::Result<std::vector<TrashRestoreResult>> ScriptedSyncApi::restore_trash(
    std::span<const NodeId> nodes, std::string_view idempotency_key) {
  log(call::RestoreTrash{{nodes.begin(), nodes.end()}, std::string(idempotency_key)});
  return answers_.restore_trash.next("restore_trash");
}

SyncApi::Result<WorkspaceList> ScriptedSyncApi::list_workspaces() {
  log(call::ListWorkspaces{});
  return answers_.list_workspaces.next("list_workspaces");
}

SyncApi::Result<std::unique_ptr<SyncApi>> ScriptedSyncApi::workspace(
    std::string_view workspace_id) {
  log(call::Workspace{std::string(workspace_id)});
  return answers_.workspace.next("workspace");
}

SyncApi::Result<SharedList> ScriptedSyncApi::list_shared() {
  log(call::ListShared{});
  return answers_.list_shared.next("list_shared");
}

SyncApi::Result<std::unique_ptr<SyncApi>> ScriptedSyncApi::shared(std::string_view share_id) {
  log(call::Shared{std::string(share_id)});
  return answers_.shared.next("shared");
}

SyncApi::Result<RansomwareList> ScriptedSyncApi::ransomware_list() {
  log(call::RansomwareList{});
  return answers_.ransomware_list.next("ransomware_list");
}

SyncApi::Result<std::optional<RansomwareListUpdate>> ScriptedSyncApi::ransomware_list_if_changed(
    std::optional<std::string_view> etag) {
  log(call::RansomwareListIfChanged{copy(etag)});
  return answers_.ransomware_list_if_changed.next("ransomware_list_if_changed");
}

SyncApi::Result<SecurityPauseResult> ScriptedSyncApi::report_security_pause(
    const SecurityPauseReport& report) {
  log(call::ReportSecurityPause{report});
  return answers_.report_security_pause.next("report_security_pause");
}

SyncApi::Result<std::optional<PleskBackupFolder>> ScriptedSyncApi::plesk_backup_folder() {
  log(call::PleskBackupFolder{});
  return answers_.plesk_backup_folder.next("plesk_backup_folder");
}

SyncApi::Result<std::unique_ptr<SyncApi>> ScriptedSyncApi::plesk_backup() {
  log(call::PleskBackup{});
  return answers_.plesk_backup.next("plesk_backup");
}

SyncApi::Result<void> ScriptedSyncApi::device_wipe_done(const WipeDoneReport& report) {
  log(call::DeviceWipeDone{report});
  return answers_.device_wipe_done.next("device_wipe_done");
}

SyncApi::Result<void> ScriptedSyncApi::logout() {
  log(call::Logout{});
  return answers_.logout.next("logout");
}

}  // namespace corvessa::protocol::testing
