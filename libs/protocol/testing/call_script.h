#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "protocol/sync_api.h"

// What the server doubles share: a log of every call with copies of its
// arguments, and per-operation answers prepared by the test, both under one
// lock so that concurrent callers take the answers in the order they are
// logged.
namespace corvessa::protocol::testing {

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
// The chunk's length and a digest of its bytes instead of the bytes: the log
// of a large upload must not hold a second copy of the file.
struct UploadChunk {
  UploadId upload_id;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::size_t digest = 0;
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

// Copies of borrowed arguments, for the call records.
inline std::optional<std::string> copy(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  return std::string(*text);
}
inline std::vector<std::uint8_t> copy(std::span<const std::uint8_t> bytes) {
  return {bytes.begin(), bytes.end()};
}

// A fast digest, not a cryptographic one: it tells the bytes a test expects
// from others, at a fraction of the cost of hashing or copying them. Four
// lanes that do not wait on each other read a large chunk at memory speed.
inline std::size_t digest_of(std::span<const std::uint8_t> bytes) {
  constexpr std::uint64_t kOdd[4] = {0x9e3779b97f4a7c15, 0xc2b2ae3d27d4eb4f, 0x165667b19e3779f9,
                                     0x27d4eb2f165667c5};
  const auto mix = [](std::uint64_t value, std::uint64_t odd) {
    const unsigned __int128 product = static_cast<unsigned __int128>(value) * odd;
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
  };
  const auto word = [&](std::size_t at) {
    std::uint64_t value;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
  };
  std::uint64_t a = kOdd[0], b = kOdd[1], c = kOdd[2], d = kOdd[3];
  std::size_t at = 0;
  for (; at + 32 <= bytes.size(); at += 32) {
    a = mix(a ^ word(at), kOdd[0]);
    b = mix(b ^ word(at + 8), kOdd[1]);
    c = mix(c ^ word(at + 16), kOdd[2]);
    d = mix(d ^ word(at + 24), kOdd[3]);
  }
  std::uint64_t out = mix(mix(a ^ bytes.size(), kOdd[1]) ^ b, kOdd[2]);
  out = mix(mix(out ^ c, kOdd[3]) ^ d, kOdd[0]);
  for (; at < bytes.size(); ++at) out = mix(out ^ bytes[at], kOdd[1]);
  return out;
}
inline std::size_t digest_of(std::string_view text) {
  return digest_of({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

inline call::UploadChunk chunk_call(const UploadId& upload_id, std::uint64_t offset,
                                    std::span<const std::uint8_t> bytes) {
  return {upload_id, offset, bytes.size(), digest_of(bytes)};
}

class CallScript;

// The answers prepared for one operation: pushed answers, taken in order, and
// a function that answers by the call's arguments once none is left.
template <class C, class T>
class AnswerQueue {
 public:
  using Answer = std::expected<T, ClientError>;
  // Gives the answer for the call, or none to leave it unanswered here.
  using Function = std::function<std::optional<Answer>(const C&)>;

  explicit AnswerQueue(std::mutex& mutex) : mutex_(mutex) {}
  AnswerQueue(const AnswerQueue&) = delete;
  AnswerQueue& operator=(const AnswerQueue&) = delete;

  void push(Answer answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(answer));
  }
  void push(ClientError error) { push(Answer(std::unexpect, std::move(error))); }
  // Success of an operation that returns nothing.
  void push() requires std::is_void_v<T> { push(Answer()); }

  // Runs outside the lock, so it may block or call back into the double; it
  // must itself be safe to call from several threads.
  void answer_with(Function function) {
    std::lock_guard lock(mutex_);
    function_ = std::make_shared<Function>(std::move(function));
  }

  // Pushed answers not yet taken.
  std::size_t pending() const {
    std::lock_guard lock(mutex_);
    return answers_.size();
  }

 private:
  friend class CallScript;

  std::mutex& mutex_;
  std::deque<Answer> answers_;
  // Shared, not copied, so that a function with state keeps one state.
  std::shared_ptr<Function> function_;
};

// One queue per operation, named after it.
struct Answers {
 private:
  std::mutex& mutex_;

 public:
  explicit Answers(std::mutex& mutex) : mutex_(mutex) {}

  AnswerQueue<call::Account, AccountStatus> account{mutex_};
  AnswerQueue<call::ListTree, TreePage> list_tree{mutex_};
  AnswerQueue<call::Changes, ChangesPage> changes{mutex_};
  AnswerQueue<call::LatestCursor, Cursor> latest_cursor{mutex_};
  AnswerQueue<call::CreateFolder, Entry> create_folder{mutex_};
  AnswerQueue<call::UploadCreate, UploadSession> upload_create{mutex_};
  AnswerQueue<call::UploadOffset, std::uint64_t> upload_offset{mutex_};
  AnswerQueue<call::UploadChunk, std::uint64_t> upload_chunk{mutex_};
  AnswerQueue<call::CommitUpload, Entry> commit_upload{mutex_};
  AnswerQueue<call::MoveNode, Entry> move_node{mutex_};
  AnswerQueue<call::TrashNode, void> trash_node{mutex_};
  AnswerQueue<call::Download, DownloadChunk> download{mutex_};
  AnswerQueue<call::ReportMassChange, void> report_mass_change{mutex_};
  AnswerQueue<call::UploadDirect, Entry> upload_direct{mutex_};
  AnswerQueue<call::ListTrash, TrashPage> list_trash{mutex_};
  AnswerQueue<call::RestoreTrash, std::vector<TrashRestoreResult>> restore_trash{mutex_};
  AnswerQueue<call::ListWorkspaces, WorkspaceList> list_workspaces{mutex_};
  AnswerQueue<call::Workspace, std::unique_ptr<SyncApi>> workspace{mutex_};
  AnswerQueue<call::ListShared, SharedList> list_shared{mutex_};
  AnswerQueue<call::Shared, std::unique_ptr<SyncApi>> shared{mutex_};
  AnswerQueue<call::RansomwareList, protocol::RansomwareList> ransomware_list{mutex_};
  AnswerQueue<call::RansomwareListIfChanged, std::optional<RansomwareListUpdate>>
      ransomware_list_if_changed{mutex_};
  AnswerQueue<call::ReportSecurityPause, SecurityPauseResult> report_security_pause{mutex_};
  AnswerQueue<call::PleskBackupFolder, std::optional<protocol::PleskBackupFolder>>
      plesk_backup_folder{mutex_};
  AnswerQueue<call::PleskBackup, std::unique_ptr<SyncApi>> plesk_backup{mutex_};
  AnswerQueue<call::DeviceWipeDone, void> device_wipe_done{mutex_};
  AnswerQueue<call::Logout, void> logout{mutex_};
};

// The call log and the answer queues behind one lock.
class CallScript {
 public:
  Answers& answers() { return answers_; }

  // Every call so far, in the order they arrived.
  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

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

  // Logs the call and takes its answer in the same step: the first pushed
  // answer left, else the function's answer; none when neither gives one.
  template <class C, class T>
  std::optional<std::expected<T, ClientError>> answer(AnswerQueue<C, T>& queue, C call) {
    std::shared_ptr<typename AnswerQueue<C, T>::Function> function;
    {
      std::lock_guard lock(mutex_);
      calls_.push_back(call);
      if (!queue.answers_.empty()) {
        auto answer = std::move(queue.answers_.front());
        queue.answers_.pop_front();
        return answer;
      }
      function = queue.function_;
    }
    if (!function) return std::nullopt;
    return (*function)(call);
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
  Answers answers_{mutex_};
};

}  // namespace corvessa::protocol::testing
