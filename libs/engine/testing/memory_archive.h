#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/testing/archive_state.h"
#include "engine/testing/user_tree.h"
#include "protocol/sync_api.h"
#include "protocol/testing/call_script.h"

namespace corvessa::engine::testing {

// An archive server held in memory that keeps the contract of `SyncApi`: one
// tree with revisions and content, a change feed whose cursors a test can
// expire, changes applied at most once per idempotency key, resumable uploads,
// a trash with restore, and the quota in the account. A test also edits it as
// another device would; every change, from the client or from the device,
// enters the feed.
//
// Every call is logged as `protocol::testing::ScriptedSyncApi` logs it. An
// answer pushed into `answers()` (or given by an answer function there) takes
// the place of the archive's own and changes nothing; `lose_answers` lets the
// next calls of an operation take effect and then fail with a network error.
// It holds one scope: it lists no workspace, and gives the contract's answers
// for a share or website-backup copy it does not have. Safe to call from
// several threads.
//
//   auto archive = std::make_shared<MemoryArchive>();
//   archive->put_file("docs/a.txt", "uno");
//   archive->answers().move_node.push(ClientError::network("giù"));
//   archive->lose_answers<call::CommitUpload>();
class MemoryArchive final : public protocol::SyncApi {
 public:
  MemoryArchive();

  // Scripting and the call log.
  protocol::testing::Answers& answers() { return script_.answers(); }
  std::vector<protocol::testing::Call> calls() const { return script_.calls(); }
  template <class C>
  std::vector<C> calls_of() const {
    return script_.calls_of<C>();
  }
  // The next `count` calls of the operation whose record is C take effect, but
  // their answers are lost: each fails with a network error.
  template <class C>
  void lose_answers(int count = 1) {
    lose_answers(protocol::testing::Call(std::in_place_type<C>).index(), count);
  }

  // The archive as another device changes it. Paths are "/"-joined from the
  // root; a path that does not fit the tree fails the test and changes
  // nothing.
  const protocol::NodeId& root_id() const { return root_id_; }
  // Creates the file, with any missing folder on the way, or gives it new
  // content.
  protocol::Entry put_file(std::string_view path, std::string_view content);
  // Creates the folder and any missing one on the way; an existing folder is
  // given back unchanged.
  protocol::Entry make_folder(std::string_view path);
  // Moves or renames; the folder of `to` must exist.
  protocol::Entry move(std::string_view from, std::string_view to);
  // Into the trash, with everything below it.
  void trash(std::string_view path);
  // A file the server is, say, still scanning.
  protocol::Entry set_status(std::string_view path, protocol::AvailabilityStatus status);
  // A folder shared with other users, or no longer.
  protocol::Entry set_shared(std::string_view path, bool shared);

  // Every cursor handed out so far answers cursor_expired from now on.
  void expire_cursors();
  // The root folder gets a new id and keeps what it holds.
  void replace_root(protocol::NodeId id);
  void set_sync_enabled(bool enabled);
  void set_quota_total(std::optional<std::uint64_t> total);
  // Entries per page of the tree listing.
  void set_page_size(std::size_t entries);

  // What the archive holds now, outside the trash.
  std::optional<protocol::Entry> find(std::string_view path) const;
  std::optional<std::string> content(std::string_view path) const;
  UserTree tree() const;
  // Some version of some file, current, old or in the trash, had this content.
  bool ever_held(const std::string& content) const;
  // The content of every file this client sent to the trash, alone or with
  // its folder, in the order of the calls.
  std::vector<std::string> trashed_by_client() const;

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
  Result<std::unique_ptr<protocol::SyncApi>> workspace(std::string_view workspace_id) override;
  Result<protocol::SharedList> list_shared() override;
  Result<std::unique_ptr<protocol::SyncApi>> shared(std::string_view share_id) override;
  Result<protocol::RansomwareList> ransomware_list() override;
  Result<std::optional<protocol::RansomwareListUpdate>> ransomware_list_if_changed(
      std::optional<std::string_view> etag) override;
  Result<protocol::SecurityPauseResult> report_security_pause(
      const protocol::SecurityPauseReport& report) override;
  Result<std::optional<protocol::PleskBackupFolder>> plesk_backup_folder() override;
  Result<std::unique_ptr<protocol::SyncApi>> plesk_backup() override;
  Result<void> device_wipe_done(const protocol::WipeDoneReport& report) override;
  Result<void> logout() override;

 private:
  void lose_answers(std::size_t operation, int count);
  // make_folder with the lock held.
  protocol::Entry ensure_folder(std::string_view path);
  // The scripted answer when there is one; else `apply` on the state under
  // the lock, its answer lost when the operation is marked so.
  template <class C, class T, class Apply>
  Result<T> serve(protocol::testing::AnswerQueue<C, T>& queue, C call, Apply apply);

  protocol::testing::CallScript script_;
  protocol::NodeId root_id_;
  mutable std::mutex mutex_;
  ArchiveState state_;
  std::array<int, std::variant_size_v<protocol::testing::Call>> lost_{};
};

}  // namespace corvessa::engine::testing
