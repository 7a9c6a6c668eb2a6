/*
 * Declares a decorator over `protocol::SyncApi` that is itself a `SyncApi`, so code written
 * against the interface can be given either one without knowing which. A call is passed on, passed
 * on with its answer changed, or settled here. The object holds just a fixed root id and a shared
 * pointer, so it adds no locking and no order of calls of its own.
 */
#pragma once

#include <memory>
#include <string>

#include "protocol/sync_api.h"

namespace corvessa::service {

// The server as an engine of a sub-tree of the account sees it (a space, or
// the website-backup copy): the account answer is rooted at the sub-tree
// and carries only the used bytes of the quota, so that the engine warns
// about no limit of the whole account; what only the whole account may do
// is refused locally; everything else goes to `inner` unchanged.
class SpaceApi final : public protocol::SyncApi {
 public:
  // `inner` must not be null, since the forwarding methods dereference it without a check.
  // `root_id` is taken as given and is not compared with what the server reports.
  SpaceApi(std::string root_id, std::shared_ptr<protocol::SyncApi> inner)
      : root_id_(std::move(root_id)), inner_(std::move(inner)) {}

  // Asks `inner` each time rather than caching, then replaces the root and the quota in the
  // answer; errors pass through.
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
  // Fails without asking `inner`, so a caller has to treat the error as the feature being absent.
  Result<protocol::SharedList> list_shared() override;
  // Null for whatever `share_id` is given; nothing is looked up.
  Result<std::unique_ptr<SyncApi>> shared(std::string_view share_id) override;
  Result<protocol::RansomwareList> ransomware_list() override;
  Result<std::optional<protocol::RansomwareListUpdate>> ransomware_list_if_changed(
      std::optional<std::string_view> etag) override;
  Result<protocol::SecurityPauseResult> report_security_pause(
      const protocol::SecurityPauseReport& report) override;
  Result<std::optional<protocol::PleskBackupFolder>> plesk_backup_folder() override;
  // Null as well, to match plesk_backup_folder(), which names no folder to open.
  Result<std::unique_ptr<SyncApi>> plesk_backup() override;
  // Fails without reading `report`.
  Result<void> device_wipe_done(const protocol::WipeDoneReport& report) override;
  Result<void> logout() override;

 private:
  // Both members are const, so the object is tied to one root and one inner API for life and
  // cannot be assigned.
  const std::string root_id_;
  // Shared ownership keeps the inner API alive at least as long as this object, while other
  // holders may go on using it.
  const std::shared_ptr<protocol::SyncApi> inner_;
};

}  // namespace corvessa::service
