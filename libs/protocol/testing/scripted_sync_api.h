#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "protocol/sync_api.h"

namespace corvessa::protocol::testing {

// The answers one operation gives, in the order they were pushed.
template <class T>
class AnswerQueue {
 public:
  using Answer = std::expected<T, ClientError>;

  void push(Answer answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(answer));
  }
  void push(ClientError error) { push(Answer(std::unexpect, std::move(error))); }
  // Success of an operation that returns nothing.
  void push() requires std::is_void_v<T> { push(Answer()); }

  std::size_t pending() const {
    std::lock_guard lock(mutex_);
    return answers_.size();
  }

  // The next answer; with none left, a protocol error that names the
  // operation, so that a test that runs past its script fails loudly.
  Answer next(std::string_view operation) {
    std::lock_guard lock(mutex_);
    if (answers_.empty()) {
      return std::unexpected(
          ClientError::protocol("nessuna risposta preparata per " + std::string(operation)));
    }
    Answer answer = std::move(answers_.front());
    answers_.pop_front();
    return answer;
  }

 private:
  mutable std::mutex mutex_;
  std::deque<Answer> answers_;
};

// One record per operation with copies of its arguments.
namespace call {
struct Account {};
struct ListTree {
  std::optional<std::string> page_token;
};
struct Changes {
  Cursor cursor;
  std::uint32_t limit = 0;
  std::uint32_t wait_s = 0;
};
struct LatestCursor {};
struct CreateFolder {
  CreateFolderRequest request;
  std::string idempotency_key;
};
struct UploadCreate {
  UploadCreateRequest request;
  std::string idempotency_key;
};
struct UploadOffset {
  UploadId upload_id;
};
struct UploadChunk {
  UploadId upload_id;
  std::uint64_t offset = 0;
  std::vector<std::uint8_t> bytes;
};
struct CommitUpload {
  CommitRequest request;
  std::string idempotency_key;
};
struct MoveNode {
  MoveRequest request;
  std::string idempotency_key;
};
struct TrashNode {
  TrashRequest request;
  std::string idempotency_key;
};
struct Download {
  DownloadRequest request;
};
struct ReportMassChange {
  MassChangeReport report;
};
struct UploadDirect {
  DirectUploadRequest request;
  std::vector<std::uint8_t> content;
  std::string idempotency_key;
};
struct ListTrash {
  std::uint32_t limit = 0;
  std::optional<std::string> cursor;
};
struct RestoreTrash {
  std::vector<NodeId> nodes;
  std::string idempotency_key;
};
struct ListWorkspaces {};
struct Workspace {
  std::string workspace_id;
};
struct ListShared {};
struct Shared {
  std::string share_id;
};
struct RansomwareList {};
struct RansomwareListIfChanged {
  std::optional<std::string> etag;
};
struct ReportSecurityPause {
  SecurityPauseReport report;
};
struct PleskBackupFolder {};
struct PleskBackup {};
struct DeviceWipeDone {
  WipeDoneReport report;
};
struct Logout {};
}  // namespace call

using Call =
    std::variant<call::Account, call::ListTree, call::Changes, call::LatestCursor,
                 call::CreateFolder, call::UploadCreate, call::UploadOffset, call::UploadChunk,
                 call::CommitUpload, call::MoveNode, call::TrashNode, call::Download,
                 call::ReportMassChange, call::UploadDirect, call::ListTrash, call::RestoreTrash,
                 call::ListWorkspaces, call::Workspace, call::ListShared, call::Shared,
                 call::RansomwareList, call::RansomwareListIfChanged, call::ReportSecurityPause,
                 call::PleskBackupFolder, call::PleskBackup, call::DeviceWipeDone, call::Logout>;

// A SyncApi that answers from per-operation queues filled by the test and
// logs every call with its arguments. Safe to call from several threads.
//
//   ScriptedSyncApi api;
//   api.answers().list_tree.push(first_page);
//   api.answers().list_tree.push(ClientError::network("timeout"));
//   ... run the code under test ...
//   EXPECT_EQ(api.calls_of<call::ListTree>().size(), 2u);
class ScriptedSyncApi : public SyncApi {
 public:
  // One queue per operation, named after it.
  struct Answers {
    AnswerQueue<AccountStatus> account;
    AnswerQueue<TreePage> list_tree;
    AnswerQueue<ChangesPage> changes;
    AnswerQueue<Cursor> latest_cursor;
    AnswerQueue<Entry> create_folder;
    AnswerQueue<UploadSession> upload_create;
    AnswerQueue<std::uint64_t> upload_offset;
    AnswerQueue<std::uint64_t> upload_chunk;
    AnswerQueue<Entry> commit_upload;
    AnswerQueue<Entry> move_node;
    AnswerQueue<void> trash_node;
    AnswerQueue<DownloadChunk> download;
    AnswerQueue<void> report_mass_change;
    AnswerQueue<Entry> upload_direct;
    AnswerQueue<TrashPage> list_trash;
    AnswerQueue<std::vector<TrashRestoreResult>> restore_trash;
    AnswerQueue<WorkspaceList> list_workspaces;
    AnswerQueue<std::unique_ptr<SyncApi>> workspace;
    AnswerQueue<SharedList> list_shared;
    AnswerQueue<std::unique_ptr<SyncApi>> shared;
    AnswerQueue<protocol::RansomwareList> ransomware_list;
    AnswerQueue<std::optional<RansomwareListUpdate>> ransomware_list_if_changed;
    AnswerQueue<SecurityPauseResult> report_security_pause;
    AnswerQueue<std::optional<protocol::PleskBackupFolder>> plesk_backup_folder;
    AnswerQueue<std::unique_ptr<SyncApi>> plesk_backup;
    AnswerQueue<void> device_wipe_done;
    AnswerQueue<void> logout;
  };

  Answers& answers() { return answers_; }

  // Every call so far, in the order they arrived.
  std::vector<Call> calls() const;

  // The calls of one operation, e.g. calls_of<call::ListTree>().
  template <class C>
  std::vector<C> calls_of() const {
    std::lock_guard lock(mutex_);
    std::vector<C> out;
    for (const Call& c : calls_) {
      if (const C* match = std::get_if<C>(&c)) out.push_back(*match);
    }
    return out;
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
  void log(Call call);

  Answers answers_;
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
};

}  // namespace corvessa::protocol::testing
