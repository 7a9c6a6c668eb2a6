/*
 * Answers each sync operation from the test's script instead of a server. An operation packs its
 * arguments into a `call` record that owns its data, hands it to `CallScript::answer` with the
 * queue of the same operation, and lets `prepared` turn the outcome into the result. The script is
 * the only state: no operation looks at earlier calls or checks its arguments, so consistent
 * replies are up to the test. Answers have to be in place before the code under test makes the
 * call, because a call without one fails at once instead of waiting.
 */
#include "protocol/testing/scripted_sync_api.h"

namespace corvessa::protocol::testing {

namespace {

// The outer optional tells whether the script had an answer, the inner result whether that answer
// is a success or an error. A pushed error therefore passes through unchanged, and only an empty
// optional becomes the protocol error made here.
template <class T>
SyncApi::Result<T> prepared(std::optional<SyncApi::Result<T>> answer, std::string_view operation) {
  // The move is required: answers such as `std::unique_ptr<SyncApi>` cannot be copied, and
  // `*answer` is an lvalue.
  if (answer) return std::move(*answer);
  // Reached when the queue is empty and no function is set, or when the function itself returned
  // none. The call is already in the log by then.
  return std::unexpected(
      ClientError::protocol("nessuna risposta preparata per " + std::string(operation)));
}

}  // namespace

// The record type ties a call to its queue, so pairing a record with another operation's queue
// does not compile. The name string has no such check and must be kept right by hand.
SyncApi::Result<AccountStatus> ScriptedSyncApi::account() {
  return prepared(script_.answer(script_.answers().account, call::Account{}), "account");
}

// An absent token stays absent in the log, distinct from an empty one.
SyncApi::Result<TreePage> ScriptedSyncApi::list_tree(std::optional<std::string_view> page_token) {
  return prepared(script_.answer(script_.answers().list_tree, call::ListTree{copy(page_token)}),
                  "list_tree");
}

// `wait_s` is only recorded; nothing here waits for it.
SyncApi::Result<ChangesPage> ScriptedSyncApi::changes(const Cursor& cursor, std::uint32_t limit,
                                                      std::uint32_t wait_s) {
  return prepared(script_.answer(script_.answers().changes, call::Changes{cursor, limit, wait_s}),
                  "changes");
}

SyncApi::Result<Cursor> ScriptedSyncApi::latest_cursor() {
  return prepared(script_.answer(script_.answers().latest_cursor, call::LatestCursor{}),
                  "latest_cursor");
}

// The key is copied because the log outlives the caller's view. It does not deduplicate: a repeat
// with the same key is logged again and takes the next answer.
SyncApi::Result<Entry> ScriptedSyncApi::create_folder(const CreateFolderRequest& request,
                                                      std::string_view idempotency_key) {
  return prepared(script_.answer(script_.answers().create_folder,
                                 call::CreateFolder{request, std::string(idempotency_key)}),
                  "create_folder");
}

SyncApi::Result<UploadSession> ScriptedSyncApi::upload_create(const UploadCreateRequest& request,
                                                              std::string_view idempotency_key) {
  return prepared(script_.answer(script_.answers().upload_create,
                                 call::UploadCreate{request, std::string(idempotency_key)}),
                  "upload_create");
}

// The offset comes from the script and is not derived from the chunks logged so far.
SyncApi::Result<std::uint64_t> ScriptedSyncApi::upload_offset(const UploadId& upload_id) {
  return prepared(script_.answer(script_.answers().upload_offset, call::UploadOffset{upload_id}),
                  "upload_offset");
}

// `chunk_call` digests the bytes before `answer` takes the lock, so hashing a large chunk does not
// hold up other callers. An answering function sees offset, length and digest, not the bytes; a
// test can build the record it expects with `chunk_call` too.
SyncApi::Result<std::uint64_t> ScriptedSyncApi::upload_chunk(const UploadId& upload_id,
                                                             std::uint64_t offset,
                                                             std::span<const std::uint8_t> bytes) {
  return prepared(
      script_.answer(script_.answers().upload_chunk, chunk_call(upload_id, offset, bytes)),
      "upload_chunk");
}

SyncApi::Result<Entry> ScriptedSyncApi::commit_upload(const CommitRequest& request,
                                                      std::string_view idempotency_key) {
  return prepared(script_.answer(script_.answers().commit_upload,
                                 call::CommitUpload{request, std::string(idempotency_key)}),
                  "commit_upload");
}

SyncApi::Result<Entry> ScriptedSyncApi::move_node(const MoveRequest& request,
                                                  std::string_view idempotency_key) {
  return prepared(script_.answer(script_.answers().move_node,
                                 call::MoveNode{request, std::string(idempotency_key)}),
                  "move_node");
}

// Success here is the empty result queued by `push()` without arguments.
SyncApi::Result<void> ScriptedSyncApi::trash_node(const TrashRequest& request,
                                                  std::string_view idempotency_key) {
  return prepared(script_.answer(script_.answers().trash_node,
                                 call::TrashNode{request, std::string(idempotency_key)}),
                  "trash_node");
}

SyncApi::Result<DownloadChunk> ScriptedSyncApi::download(const DownloadRequest& request) {
  return prepared(script_.answer(script_.answers().download, call::Download{request}), "download");
}

SyncApi::Result<void> ScriptedSyncApi::report_mass_change(const MassChangeReport& report) {
  return prepared(
      script_.answer(script_.answers().report_mass_change, call::ReportMassChange{report}),
      "report_mass_change");
}

// Unlike `upload_chunk`, the whole content is copied into the log, so tests can compare the bytes
// themselves.
SyncApi::Result<Entry> ScriptedSyncApi::upload_direct(const DirectUploadRequest& request,
                                                      std::span<const std::uint8_t> content,
                                                      std::string_view idempotency_key) {
  return prepared(
      script_.answer(script_.answers().upload_direct,
                     call::UploadDirect{request, copy(content), std::string(idempotency_key)}),
      "upload_direct");
}

// `limit` is recorded but not applied: a longer scripted page comes back whole.
SyncApi::Result<TrashPage> ScriptedSyncApi::list_trash(std::uint32_t limit,
                                                       std::optional<std::string_view> cursor) {
  return prepared(
      script_.answer(script_.answers().list_trash, call::ListTrash{limit, copy(cursor)}),
      "list_trash");
}

// The ids are copied in the caller's order with duplicates kept; an empty span is logged as an
// empty list.
SyncApi::Result<std::vector<TrashRestoreResult>> ScriptedSyncApi::restore_trash(
    std::span<const NodeId> nodes, std::string_view idempotency_key) {
  return prepared(script_.answer(script_.answers().restore_trash,
                                 call::RestoreTrash{{nodes.begin(), nodes.end()},
                                                    std::string(idempotency_key)}),
                  "restore_trash");
}

SyncApi::Result<WorkspaceList> ScriptedSyncApi::list_workspaces() {
  return prepared(script_.answer(script_.answers().list_workspaces, call::ListWorkspaces{}),
                  "list_workspaces");
}

// Ownership of the prepared api passes to the caller, so one pushed answer serves one call. Calls
// made on that api do not enter this log.
SyncApi::Result<std::unique_ptr<SyncApi>> ScriptedSyncApi::workspace(
    std::string_view workspace_id) {
  return prepared(
      script_.answer(script_.answers().workspace, call::Workspace{std::string(workspace_id)}),
      "workspace");
}

SyncApi::Result<SharedList> ScriptedSyncApi::list_shared() {
  return prepared(script_.answer(script_.answers().list_shared, call::ListShared{}), "list_shared");
}

SyncApi::Result<std::unique_ptr<SyncApi>> ScriptedSyncApi::shared(std::string_view share_id) {
  return prepared(script_.answer(script_.answers().shared, call::Shared{std::string(share_id)}),
                  "shared");
}

// `call::RansomwareList` is the log record, while the unqualified name in the return type is the
// protocol's list.
SyncApi::Result<RansomwareList> ScriptedSyncApi::ransomware_list() {
  return prepared(script_.answer(script_.answers().ransomware_list, call::RansomwareList{}),
                  "ransomware_list");
}

// An answer holding `std::nullopt` is a success without an update, unlike a missing answer, which
// is an error.
SyncApi::Result<std::optional<RansomwareListUpdate>> ScriptedSyncApi::ransomware_list_if_changed(
    std::optional<std::string_view> etag) {
  return prepared(script_.answer(script_.answers().ransomware_list_if_changed,
                                 call::RansomwareListIfChanged{copy(etag)}),
                  "ransomware_list_if_changed");
}

SyncApi::Result<SecurityPauseResult> ScriptedSyncApi::report_security_pause(
    const SecurityPauseReport& report) {
  return prepared(
      script_.answer(script_.answers().report_security_pause, call::ReportSecurityPause{report}),
      "report_security_pause");
}

SyncApi::Result<std::optional<PleskBackupFolder>> ScriptedSyncApi::plesk_backup_folder() {
  return prepared(script_.answer(script_.answers().plesk_backup_folder, call::PleskBackupFolder{}),
                  "plesk_backup_folder");
}

SyncApi::Result<std::unique_ptr<SyncApi>> ScriptedSyncApi::plesk_backup() {
  return prepared(script_.answer(script_.answers().plesk_backup, call::PleskBackup{}),
                  "plesk_backup");
}

SyncApi::Result<void> ScriptedSyncApi::device_wipe_done(const WipeDoneReport& report) {
  return prepared(script_.answer(script_.answers().device_wipe_done, call::DeviceWipeDone{report}),
                  "device_wipe_done");
}

// Changes nothing in the script: later calls are still logged and answered.
SyncApi::Result<void> ScriptedSyncApi::logout() {
  return prepared(script_.answer(script_.answers().logout, call::Logout{}), "logout");
}

}  // namespace corvessa::protocol::testing
