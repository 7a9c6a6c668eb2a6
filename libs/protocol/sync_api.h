#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/account_status.h"
#include "protocol/entry.h"
#include "protocol/error.h"
#include "protocol/ids.h"
#include "protocol/plesk_backup.h"
#include "protocol/ransomware.h"
#include "protocol/reports.h"
#include "protocol/shared.h"
#include "protocol/trash.h"
#include "protocol/tree.h"
#include "protocol/upload.h"
#include "protocol/workspace.h"

namespace corvessa::protocol {

// A newer ransomware list and the entity tag to ask with next time (absent
// when the server sent none or an unusable one).
struct RansomwareListUpdate {
  RansomwareList list;
  std::optional<std::string> etag;

  friend bool operator==(const RansomwareListUpdate&, const RansomwareListUpdate&) = default;
};

// The operations on one scope of the archive: the personal space, one
// workspace, one share or the website-backup copy. Every call blocks until
// the server has answered. One object is shared between threads, so
// implementations must answer concurrent calls.
//
// An `idempotency_key` is made once by the caller for one change and passed
// again unchanged on every retry of that change, so that the server applies
// the change at most once.
class SyncApi {
 public:
  template <class T>
  using Result = std::expected<T, ClientError>;

  virtual ~SyncApi() = default;

  virtual Result<AccountStatus> account() = 0;

  // Absent `page_token` asks for the first page.
  virtual Result<TreePage> list_tree(std::optional<std::string_view> page_token) = 0;
  // `wait_s` is how long the server may hold the request open for changes
  // to arrive; 0 asks for an immediate answer.
  virtual Result<ChangesPage> changes(const Cursor& cursor, std::uint32_t limit,
                                      std::uint32_t wait_s) = 0;
  // The current end of the change feed, without reading the tree.
  virtual Result<Cursor> latest_cursor() = 0;

  virtual Result<Entry> create_folder(const CreateFolderRequest& request,
                                      std::string_view idempotency_key) = 0;

  // A resumable upload: create, append chunks at the offset the server
  // holds, commit.
  virtual Result<UploadSession> upload_create(const UploadCreateRequest& request,
                                              std::string_view idempotency_key) = 0;
  // The offset the server holds, asked again when an upload resumes.
  virtual Result<std::uint64_t> upload_offset(const UploadId& upload_id) = 0;
  // Appends `bytes` at `offset`; answers the server's new offset.
  virtual Result<std::uint64_t> upload_chunk(const UploadId& upload_id, std::uint64_t offset,
                                             std::span<const std::uint8_t> bytes) = 0;
  virtual Result<Entry> commit_upload(const CommitRequest& request,
                                      std::string_view idempotency_key) = 0;

  virtual Result<Entry> move_node(const MoveRequest& request, std::string_view idempotency_key) = 0;
  virtual Result<void> trash_node(const TrashRequest& request,
                                  std::string_view idempotency_key) = 0;
  virtual Result<DownloadChunk> download(const DownloadRequest& request) = 0;
  virtual Result<void> report_mass_change(const MassChangeReport& report) = 0;
  // A small file written in one call instead of a resumable upload.
  virtual Result<Entry> upload_direct(const DirectUploadRequest& request,
                                      std::span<const std::uint8_t> content,
                                      std::string_view idempotency_key) = 0;

  // Absent `cursor` asks for the first page.
  virtual Result<TrashPage> list_trash(std::uint32_t limit,
                                       std::optional<std::string_view> cursor) = 0;
  // One result per node asked for.
  virtual Result<std::vector<TrashRestoreResult>> restore_trash(
      std::span<const NodeId> nodes, std::string_view idempotency_key) = 0;

  // Scoped clients act on the same account with the same credentials; each
  // is a separate object owned by the caller.
  virtual Result<WorkspaceList> list_workspaces() = 0;
  virtual Result<std::unique_ptr<SyncApi>> workspace(std::string_view workspace_id) = 0;
  // Fails with FeatureDisabled unless overridden.
  virtual Result<SharedList> list_shared();
  // Null when the share is not available through this client; null unless
  // overridden.
  virtual Result<std::unique_ptr<SyncApi>> shared(std::string_view share_id);

  virtual Result<RansomwareList> ransomware_list() = 0;
  // Absent when the list held under `etag` is still current.
  virtual Result<std::optional<RansomwareListUpdate>> ransomware_list_if_changed(
      std::optional<std::string_view> etag) = 0;
  virtual Result<SecurityPauseResult> report_security_pause(const SecurityPauseReport& report) = 0;

  // Absent when the account has no website-backup folder. Fails with
  // FeatureDisabled unless overridden.
  virtual Result<std::optional<PleskBackupFolder>> plesk_backup_folder();
  // Null when there is no website-backup copy; null unless overridden.
  virtual Result<std::unique_ptr<SyncApi>> plesk_backup();

  // Confirms that a remote wipe has been carried out. Fails with NotFound
  // unless overridden.
  virtual Result<void> device_wipe_done(const WipeDoneReport& report);
  virtual Result<void> logout() = 0;
};

}  // namespace corvessa::protocol
