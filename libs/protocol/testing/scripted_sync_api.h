#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "protocol/sync_api.h"
#include "protocol/testing/call_script.h"

namespace corvessa::protocol::testing {

// A SyncApi that answers from per-operation answers prepared by the test and
// logs every call with its arguments. Safe to call from several threads; under
// concurrent calls the n-th logged call of an operation takes its n-th pushed
// answer. A call left without an answer fails with a protocol error that
// names the operation, so that a test that runs past its script fails loudly.
//
//   ScriptedSyncApi api;
//   api.answers().list_tree.push(first_page);
//   api.answers().list_tree.push(ClientError::network("timeout"));
//   api.answers().download.answer_with([](const call::Download& c) { ... });
//   ... run the code under test ...
//   EXPECT_EQ(api.calls_of<call::ListTree>().size(), 2u);
class ScriptedSyncApi : public SyncApi {
 public:
  Answers& answers() { return script_.answers(); }

  // Every call so far, in the order they arrived.
  std::vector<Call> calls() const { return script_.calls(); }

  // The calls of one operation, e.g. calls_of<call::ListTree>().
  template <class C>
  std::vector<C> calls_of() const {
    return script_.calls_of<C>();
  }

  Result<AccountStatus> account() override;
  Result<TreePage> list_tree(std::optional<std::string_view> page_token) override;
  Result<ChangesPage> changes(const Cursor& cursor, std::uint32_t limit,
                              std::uint32_t wait_s) override;
  Result<Cursor> latest_cursor() override;
  Result<Entry> create_folder(const CreateFolderRequest& request,
                              std::string_view idempotency_key) override;
  Result<UploadSession> upload_create(const UploadCreateRequest& request,
                                      std::string_view idempotency_key) override;
  Result<std::uint64_t> upload_offset(const UploadId& upload_id) override;
  Result<std::uint64_t> upload_chunk(const UploadId& upload_id, std::uint64_t offset,
                                     std::span<const std::uint8_t> bytes) override;
  Result<Entry> commit_upload(const CommitRequest& request,
                              std::string_view idempotency_key) override;
  Result<Entry> move_node(const MoveRequest& request, std::string_view idempotency_key) override;
  Result<void> trash_node(const TrashRequest& request, std::string_view idempotency_key) override;
  Result<DownloadChunk> download(const DownloadRequest& request) override;
  Result<void> report_mass_change(const MassChangeReport& report) override;
  Result<Entry> upload_direct(const DirectUploadRequest& request,
                              std::span<const std::uint8_t> content,
                              std::string_view idempotency_key) override;
  Result<TrashPage> list_trash(std::uint32_t limit,
                               std::optional<std::string_view> cursor) override;
  Result<std::vector<TrashRestoreResult>> restore_trash(std::span<const NodeId> nodes,
                                                        std::string_view idempotency_key) override;
  Result<WorkspaceList> list_workspaces() override;
  Result<std::unique_ptr<SyncApi>> workspace(std::string_view workspace_id) override;
  Result<SharedList> list_shared() override;
  Result<std::unique_ptr<SyncApi>> shared(std::string_view share_id) override;
  Result<protocol::RansomwareList> ransomware_list() override;
  Result<std::optional<RansomwareListUpdate>> ransomware_list_if_changed(
      std::optional<std::string_view> etag) override;
  Result<SecurityPauseResult> report_security_pause(const SecurityPauseReport& report) override;
  Result<std::optional<protocol::PleskBackupFolder>> plesk_backup_folder() override;
  Result<std::unique_ptr<SyncApi>> plesk_backup() override;
  Result<void> device_wipe_done(const WipeDoneReport& report) override;
  Result<void> logout() override;

 private:
  CallScript script_;
};

}  // namespace corvessa::protocol::testing
