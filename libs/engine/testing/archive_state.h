#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/testing/stored_content.h"
#include "engine/testing/user_tree.h"
#include "protocol/content_hash.h"
#include "protocol/sync_api.h"

namespace corvessa::engine::testing {

// Applies a change once per key: a key met again gives the first success
// back and changes nothing. Refusals are not remembered; an empty key is no
// key.
template <class T>
class Remembered {
 public:
  template <class Apply>
  protocol::SyncApi::Result<T> once(std::string_view key, Apply apply) {
    if (auto done = done_.find(key); done != done_.end()) return done->second;
    protocol::SyncApi::Result<T> result = apply();
    if (result && !key.empty()) done_.emplace(std::string(key), *result);
    return result;
  }

 private:
  std::map<std::string, T, std::less<>> done_;
};

// What the in-memory archive holds and the rules it keeps, without locking or
// scripting: the tree, the change feed, the trash, upload sessions and the
// idempotency keys already met. Refusals use the server's error codes.
class ArchiveState {
 public:
  template <class T>
  using Result = protocol::SyncApi::Result<T>;

  explicit ArchiveState(protocol::NodeId root);

  // Lookups, live nodes only.

  // The live node at a path ("" is the root).
  std::optional<protocol::NodeId> at(std::string_view path) const;

  // Present, not in the trash and not below something in it.
  bool live(const protocol::NodeId& id) const;

  protocol::Entry entry(const protocol::NodeId& id) const;

  std::string content(const protocol::NodeId& id) const { return nodes_.at(id).content.text(); }
  // Whether some file held these bytes at some time: the archive keeps every
  // version, in the trash too.
  bool ever_held(const std::string& content) const;
  // The content of every file the client sent to the trash, alone or with
  // its folder, in the order of the calls.
  const std::vector<std::string>& trashed_by_client() const { return trashed_by_client_; }

  UserTree tree() const;

  // The account and the feed.

  protocol::AccountStatus account() const;

  protocol::Cursor cursor() const;

  Result<protocol::ChangesPage> changes(const protocol::Cursor& cursor, std::uint32_t limit) const;

  void expire_cursors() { ++epoch_; }

  // The root folder comes back under a new id, holding what the old one
  // held; the feed says nothing of it.
  void replace_root(protocol::NodeId id);

  // A listing is the node ids of one moment, handed out page by page; what
  // changes meanwhile reaches the client through the feed from the snapshot
  // cursor.
  Result<protocol::TreePage> list_tree(std::optional<std::string_view> token);

  // Changes, from the client or from another device; each one enters the
  // feed.

  Result<protocol::Entry> create_folder(const protocol::NodeId& parent, std::string_view name);

  // A new file, or new content for a file still at the expected revision.
  Result<protocol::Entry> write(const protocol::CommitTarget& target, std::string content);

  // Whether a later write to `target` can succeed, checked when an upload
  // opens.
  Result<void> check_target(const protocol::CommitTarget& target) const;

  Result<protocol::Entry> move(const protocol::NodeId& id, const protocol::Revision& if_match,
                               const protocol::NodeId& new_parent, std::string_view new_name);

  // Without `if_match`, whatever the node's revision.
  Result<void> trash(const protocol::NodeId& id, const protocol::Revision* if_match, bool recursive,
                     protocol::DeletedFrom from);

  protocol::TrashRestoreResult restore(const protocol::NodeId& id);

  protocol::TrashPage list_trash(std::uint32_t limit, std::optional<std::string_view> cursor);

  Result<protocol::Entry> set_status(const protocol::NodeId& id,
                                     protocol::AvailabilityStatus status);
  // Marks a node as shared with other users, or no longer.
  Result<protocol::Entry> set_shared(const protocol::NodeId& id, bool shared);

  // Downloads and upload sessions.

  Result<protocol::DownloadChunk> download(const protocol::DownloadRequest& request) const;

  Result<protocol::UploadSession> open_upload(const protocol::UploadCreateRequest& request);

  // The session as a repeated opening gives it back: with the bytes it holds.
  protocol::UploadSession session(const protocol::UploadId& id) const;

  Result<std::uint64_t> upload_offset(const protocol::UploadId& id) const;

  Result<std::uint64_t> upload_chunk(const protocol::UploadId& id, std::uint64_t offset,
                                     std::span<const std::uint8_t> bytes);

  Result<protocol::Entry> commit(const protocol::CommitRequest& request);

  Result<protocol::Entry> direct(const protocol::DirectUploadRequest& request,
                                 std::span<const std::uint8_t> content);

  // Settings a test changes.

  bool sync_enabled = true;
  std::optional<std::uint64_t> quota_total;
  std::size_t page_size = 500;

  // One memory per operation that takes an idempotency key.
  Remembered<protocol::Entry> created_folders;
  Remembered<protocol::UploadSession> opened_uploads;
  Remembered<protocol::Entry> commits;
  Remembered<protocol::Entry> moves;
  Remembered<bool> trashes;
  Remembered<protocol::Entry> direct_uploads;
  Remembered<std::vector<protocol::TrashRestoreResult>> restores;

 private:
  struct Node {
    // Empty for the root.
    protocol::NodeId parent;
    std::string name;
    protocol::NodeKind kind = protocol::NodeKind::kFile;
    protocol::Revision revision;
    StoredContent content;
    std::optional<protocol::ContentHash> sha256;
    protocol::AvailabilityStatus status = protocol::AvailabilityStatus::kAvailable;
    // The top of a subtree in the trash; what is below keeps its own flag.
    bool trashed = false;
    bool shared = false;
    // Live children by the server form of their names.
    std::map<std::string, protocol::NodeId> children;
  };
  struct Listing {
    protocol::Cursor cursor;
    std::vector<protocol::NodeId> ids;
  };
  struct Session {
    std::uint64_t size = 0;
    protocol::ContentHash sha256;
    // The bytes taken so far; `bytes` holds them all once `storing` is done.
    std::uint64_t taken = 0;
    StoredContent bytes;
    // Fed each chunk as it lands, so that a commit need not read a large
    // content again.
    protocol::ContentHasher hasher;
    // A copy of the last large chunk, for `storing`.
    std::vector<std::uint8_t> landed;
    // Feeds `landed` to `bytes` and `hasher` while the client sends the next
    // chunk; waited for before any of them is touched again.
    std::future<void> storing;
    // What `hasher` gave, once the first commit asked for it.
    std::optional<protocol::ContentHash> received;
  };
  struct Totals {
    std::uint64_t nodes = 0;
    std::uint64_t bytes = 0;
  };

  protocol::Revision next_revision() {
    return protocol::Revision("v" + std::to_string(next_revision_++));
  }

  protocol::NodeId resolve(const protocol::NodeId& id) const {
    return id == protocol::root_sentinel() ? root_ : id;
  }

  // The server path, "/" and the names from the root down.
  std::string path_of(const protocol::NodeId& id) const;

  // Parents before children, siblings by name.
  template <class Visit>
  void walk(const protocol::NodeId& top, Visit visit) const;

  // The node and everything live below it.
  template <class Visit>
  void walk_from(const protocol::NodeId& top, Visit visit) const;

  Totals totals_of(const protocol::NodeId& top) const;

  Result<Node*> live_node(const protocol::NodeId& id, const protocol::Revision* if_match);

  Result<const Node*> live_file(const protocol::NodeId& id,
                                const protocol::Revision& if_match) const;

  // The id of the live folder `id` names, the root sentinel resolved.
  Result<protocol::NodeId> live_folder(const protocol::NodeId& id) const;

  // The name is acceptable in the folder and no other live child has it.
  Result<void> name_free(const protocol::NodeId& folder, std::string_view name,
                         const protocol::NodeId* self) const;

  // `write` with the content's hash known; the content is taken only when
  // the write succeeds.
  Result<protocol::Entry> store(const protocol::CommitTarget& target, StoredContent&& content,
                                const protocol::ContentHash& hash);

  // A new folder, or a new file without content yet.
  protocol::NodeId add(const protocol::NodeId& folder, std::string_view name,
                       protocol::NodeKind kind);

  protocol::NodeId overwrite_content(const protocol::NodeId& id, StoredContent&& content,
                                     const protocol::ContentHash& hash);

  protocol::NodeId root_;
  std::map<protocol::NodeId, Node> nodes_;
  // One item per change, the node it touched; a cursor is an epoch and a
  // position in it.
  std::vector<protocol::NodeId> feed_;
  std::uint64_t epoch_ = 1;
  std::map<std::uint64_t, Listing> listings_;
  std::vector<protocol::TrashItem> trash_;
  std::vector<std::string> trashed_by_client_;
  // The hash of every content held, as text.
  std::set<std::string> versions_;
  std::map<protocol::UploadId, Session> sessions_;
  std::uint64_t live_bytes_ = 0;
  std::uint64_t trash_bytes_ = 0;
  std::uint64_t next_id_ = 2;
  std::uint64_t next_revision_ = 1;
  std::uint64_t next_upload_ = 1;
  std::uint64_t next_listing_ = 1;
};

}  // namespace corvessa::engine::testing
