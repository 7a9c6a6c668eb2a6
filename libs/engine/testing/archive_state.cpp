/*
 * Plays a file server's archive in memory for tests: nodes are kept by id in one map, where a
 * folder lists its live children and a node names its parent. A change first passes its checks,
 * then edits the map, the byte totals and the feed, so a refusal leaves the tree as it was.
 * Readers page through the feed or a saved listing with text tokens made of two numbers. Uploads
 * gather bytes in a session, which a commit hands to the same store step as direct writes. Calls
 * must not overlap, as the state has no lock.
 */
#include "engine/testing/archive_state.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <utility>

#include "platform/relpath.h"
#include "protocol/names.h"

namespace corvessa::engine::testing {

using protocol::ApiError;
using protocol::AvailabilityStatus;
using protocol::ClientError;
using protocol::CommitTarget;
using protocol::ContentHash;
using protocol::Cursor;
using protocol::DeletedFrom;
using protocol::Entry;
using protocol::ErrorCode;
using protocol::NodeId;
using protocol::NodeKind;
using protocol::Revision;
using protocol::UploadId;

namespace {

// Every time the archive writes down; the tests never read it.
constexpr std::string_view kServerTime = "2026-01-01T00:00:00Z";

template <class T>
using Result = protocol::SyncApi::Result<T>;

// The unexpected value converts to a Result of another type, so one helper serves methods with
// different results. Conflicts pass `current` to show the client the node that stands in its way.
std::unexpected<ClientError> refusal(ErrorCode code, std::string message,
                                     std::optional<Entry> current = std::nullopt) {
  return std::unexpected(ClientError::api(
      ApiError{.code = code, .message = std::move(message), .current = std::move(current)}));
}

std::string text_of(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The whole text must be digits: for an unsigned value from_chars takes no sign or leading space,
// the check of `end` refuses "12a", and a number past 64 bits gives an error.
std::optional<std::uint64_t> number(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// "a.b" with two numbers; none for any other text.
std::optional<std::pair<std::uint64_t, std::uint64_t>> number_pair(std::string_view text) {
  // The split is at the first dot, so "3.4.5" fails: its second half, "4.5", is not a number.
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  auto first = number(text.substr(0, dot));
  auto second = number(text.substr(dot + 1));
  if (!first || !second) return std::nullopt;
  return std::pair(*first, *second);
}

}  // namespace

// Depth first with an explicit stack, leaving out `top` itself; paths are relative to it, without
// a leading slash. Trashed nodes are not met, since trash takes them out of their parent's
// children.
template <class Visit>
void ArchiveState::walk(const NodeId& top, Visit visit) const {
  std::vector<std::pair<NodeId, std::string>> stack;
  const Node& root = nodes_.at(top);
  // Pushed in reverse, so that the first child is popped first.
  for (auto child = root.children.rbegin(); child != root.children.rend(); ++child) {
    stack.emplace_back(child->second, nodes_.at(child->second).name);
  }
  while (!stack.empty()) {
    auto [id, path] = std::move(stack.back());
    stack.pop_back();
    visit(id, path);
    const Node& node = nodes_.at(id);
    // These land on top of the waiting siblings, so a subtree is finished before the next sibling
    // starts: a, a/b, c.
    for (auto child = node.children.rbegin(); child != node.children.rend(); ++child) {
      stack.emplace_back(child->second, path + "/" + nodes_.at(child->second).name);
    }
  }
}

template <class Visit>
void ArchiveState::walk_from(const NodeId& top, Visit visit) const {
  visit(top);
  walk(top, [&](const NodeId& id, const std::string&) { visit(id); });
}

// The root takes revision v1 and keeps an empty parent, which is what ends the climbs in live and
// move.
ArchiveState::ArchiveState(NodeId root) : root_(std::move(root)) {
  nodes_[root_] = Node{.kind = NodeKind::kFolder, .revision = next_revision()};
}

// Goes down one folder per name, matching by server form. The children maps on the way from the
// root hold live nodes only, so no separate check is needed.
std::optional<NodeId> ArchiveState::at(std::string_view path) const {
  NodeId current = root_;
  const platform::RelPath rel = platform::RelPath::parse(path);
  for (const std::string& name : rel.components()) {
    const Node& folder = nodes_.at(current);
    auto child = folder.children.find(protocol::server_form(name));
    if (child == folder.children.end()) return std::nullopt;
    current = child->second;
  }
  return current;
}

// Climbs from the node to the root. One trashed ancestor is enough to say no, which is why trash
// marks just the top of a subtree.
bool ArchiveState::live(const NodeId& id) const {
  for (const NodeId* current = &id; !current->text().empty();) {
    auto node = nodes_.find(*current);
    if (node == nodes_.end() || node->second.trashed) return false;
    current = &node->second.parent;
  }
  return true;
}

// Does not ask whether the node is live; an id that is not in the map throws.
Entry ArchiveState::entry(const NodeId& id) const {
  const Node& node = nodes_.at(id);
  Entry out{.id = id,
            .name = node.name,
            .path = path_of(id),
            .kind = node.kind,
            .size = node.content.size(),
            .sha256 = node.sha256,
            .revision = node.revision,
            .status = node.status,
            .downloadable = true,
            .modified_at = protocol::Timestamp(std::string(kServerTime)),
            .shared_with_others = node.shared};
  if (!node.parent.text().empty()) out.parent_id = node.parent;
  return out;
}

UserTree ArchiveState::tree() const {
  UserTree out;
  walk(root_, [&](const NodeId& id, const std::string& path) {
    const Node& node = nodes_.at(id);
    out[path] = node.kind == NodeKind::kFile ? TreeItem{.kind = ItemKind::kFile,
                                                        .size = node.content.size(),
                                                        .content = node.content.text()}
                                             : TreeItem{.kind = ItemKind::kFolder};
  });
  return out;
}

// The byte totals are running sums kept by overwrite_content, trash and restore, so nothing is
// walked here.
protocol::AccountStatus ArchiveState::account() const {
  return protocol::AccountStatus{
      .sync_enabled = sync_enabled,
      .root_id = root_.text(),
      .quota = protocol::Quota{.used = live_bytes_, .total = quota_total, .trash = trash_bytes_},
  };
}

// The children keep their ids and only their `parent` changes. That includes items trashed from
// the root, whose parent restore still looks up.
void ArchiveState::replace_root(NodeId id) {
  Node root = std::move(nodes_.at(root_));
  nodes_.erase(root_);
  for (auto& [node_id, node] : nodes_) {
    if (node.parent == root_) node.parent = id;
  }
  nodes_[id] = std::move(root);
  // Comes last, because the loop above compares with the old id and the line before still needs
  // `id` as a key.
  root_ = std::move(id);
}

Cursor ArchiveState::cursor() const {
  return Cursor(std::to_string(epoch_) + "." + std::to_string(feed_.size()));
}

// A cursor "1.3" means epoch 1 with three feed items read. With five items and a limit of 1, the
// page holds the item at index 3, the new cursor is "1.4" and has_more is true.
ArchiveState::Result<protocol::ChangesPage> ArchiveState::changes(const Cursor& cursor,
                                                                  std::uint32_t limit) const {
  auto position = number_pair(cursor.text());
  // The feed never shrinks, so no cursor given out here can point past its end.
  if (!position || position->second > feed_.size()) {
    return refusal(ErrorCode::kInvalidRequest, "cursore sconosciuto");
  }
  // expire_cursors raises the epoch, which makes older cursors fail here whatever their position.
  if (position->first != epoch_) return refusal(ErrorCode::kCursorExpired, "cursore scaduto");
  const std::size_t begin = position->second;
  // At least one item is allowed per page, so that a limit of 0 still moves the cursor on.
  const std::size_t end =
      std::min<std::size_t>(feed_.size(), begin + std::clamp<std::uint32_t>(limit, 1, 1000));
  protocol::ChangesPage page;
  // Each change tells the node as it is now, which is what a client that
  // follows the feed to its end must see.
  for (std::size_t i = begin; i < end; ++i) {
    const NodeId& id = feed_[i];
    if (live(id)) {
      page.changes.push_back(
          {.kind = protocol::ChangeKind::kUpsert, .node_id = id, .entry = entry(id)});
    } else {
      page.changes.push_back({.kind = protocol::ChangeKind::kDelete, .node_id = id});
    }
  }
  page.cursor = Cursor(std::to_string(epoch_) + "." + std::to_string(end));
  page.has_more = end < feed_.size();
  return page;
}

// Without a token a new listing is saved; the token "2.500" goes on with listing 2 from index 500.
// With 1200 ids and 500 a page, the pages start at 0, 500 and 1000.
ArchiveState::Result<protocol::TreePage> ArchiveState::list_tree(
    std::optional<std::string_view> token) {
  std::uint64_t listing_id = 0;
  std::size_t offset = 0;
  if (!token) {
    listing_id = next_listing_++;
    Listing& listing = listings_[listing_id];
    // Taken at the same moment as the ids, so a later change lies in the feed past this cursor and
    // is not lost between the two.
    listing.cursor = cursor();
    walk(root_, [&](const NodeId& id, const std::string&) { listing.ids.push_back(id); });
  } else {
    auto position = number_pair(*token);
    if (!position || !listings_.contains(position->first)) {
      return refusal(ErrorCode::kInvalidRequest, "pagina dell'elenco sconosciuta");
    }
    listing_id = position->first;
    offset = position->second;
  }
  Listing& listing = listings_.at(listing_id);
  const std::size_t end = std::min(listing.ids.size(), offset + page_size);
  protocol::TreePage page{.snapshot_cursor = listing.cursor};
  for (std::size_t i = offset; i < end; ++i) {
    // A node trashed since the listing began is left out, so a page can be shorter than page_size.
    // The others are shown as they are now.
    if (live(listing.ids[i])) page.entries.push_back(entry(listing.ids[i]));
  }
  if (end < listing.ids.size()) {
    page.next_page_token = std::to_string(listing_id) + "." + std::to_string(end);
  } else {
    // After its last page the listing is gone, and asking for that page again is refused as
    // unknown.
    listings_.erase(listing_id);
  }
  return page;
}

ArchiveState::Result<Entry> ArchiveState::create_folder(const NodeId& parent,
                                                        std::string_view name) {
  // The id that comes back is used from here on, as `parent` may be the root sentinel instead of
  // the root's own id.
  auto folder = live_folder(parent);
  if (!folder) return std::unexpected(std::move(folder.error()));
  if (auto free = name_free(*folder, name, nullptr); !free) {
    return std::unexpected(std::move(free.error()));
  }
  return entry(add(*folder, name, NodeKind::kFolder));
}

ArchiveState::Result<Entry> ArchiveState::write(const CommitTarget& target, std::string content) {
  // Hashed first, since the next line moves the content away.
  const ContentHash hash = ContentHash::of(bytes_of(content));
  return store(target, StoredContent(std::move(content)), hash);
}

// Both branches finish their checks before `content` is moved from, which lets commit keep the
// session's bytes after a refusal.
ArchiveState::Result<Entry> ArchiveState::store(const CommitTarget& target, StoredContent&& content,
                                                const ContentHash& hash) {
  if (const auto* fresh = std::get_if<CommitTarget::NewFile>(&target.mode)) {
    auto folder = live_folder(fresh->parent_id);
    if (!folder) return std::unexpected(std::move(folder.error()));
    if (auto free = name_free(*folder, fresh->name, nullptr); !free) {
      return std::unexpected(std::move(free.error()));
    }
    // The file is added bare and filled at once, so it has a hash from the start and enters the
    // feed once, with its content.
    return entry(
        overwrite_content(add(*folder, fresh->name, NodeKind::kFile), std::move(content), hash));
  }
  const auto& overwrite = std::get<CommitTarget::Overwrite>(target.mode);
  auto file = live_file(overwrite.node_id, overwrite.if_match);
  if (!file) return std::unexpected(std::move(file.error()));
  return entry(overwrite_content(overwrite.node_id, std::move(content), hash));
}

// Makes the checks of store except for a name already taken. Only the later write refuses that,
// and the name may have been freed by then.
ArchiveState::Result<void> ArchiveState::check_target(const CommitTarget& target) const {
  if (const auto* fresh = std::get_if<CommitTarget::NewFile>(&target.mode)) {
    auto folder = live_folder(fresh->parent_id);
    if (!folder) return std::unexpected(std::move(folder.error()));
    if (!protocol::server_accepts_name(fresh->name)) {
      return refusal(ErrorCode::kInvalidName, "nome non valido");
    }
    return {};
  }
  const auto& overwrite = std::get<CommitTarget::Overwrite>(target.mode);
  auto file = live_file(overwrite.node_id, overwrite.if_match);
  if (!file) return std::unexpected(std::move(file.error()));
  return {};
}

// Nothing changes until all checks have passed. Only the moved node gets a new revision and a feed
// item; what lies below follows through its parent links, as paths are worked out on demand.
ArchiveState::Result<Entry> ArchiveState::move(const NodeId& id, const Revision& if_match,
                                               const NodeId& new_parent,
                                               std::string_view new_name) {
  auto node = live_node(id, &if_match);
  if (!node) return std::unexpected(std::move(node.error()));
  if (id == root_) return refusal(ErrorCode::kForbidden, "la radice non si sposta");
  auto folder = live_folder(new_parent);
  if (!folder) return std::unexpected(std::move(folder.error()));
  const NodeId& destination = *folder;
  // Moving /a into /a/b climbs from b to a and is refused. Otherwise the subtree would form a ring
  // cut off from the root, and climbs through it would not end.
  for (const NodeId* up = &destination; !up->text().empty(); up = &nodes_.at(*up).parent) {
    if (*up == id) return refusal(ErrorCode::kInvalidRequest, "cartella spostata in sé stessa");
  }
  // `id` is passed as the one allowed holder of the name, so a rename that keeps the server form
  // does not clash with itself.
  if (auto free = name_free(destination, new_name, &id); !free) {
    return std::unexpected(std::move(free.error()));
  }
  Node& moving = nodes_.at(id);
  // The old key is erased while the node still has its old name, and before the new key is set.
  // When both have the same server form in one folder, erasing later would remove the new link.
  nodes_.at(moving.parent).children.erase(protocol::server_form(moving.name));
  moving.parent = destination;
  moving.name = std::string(new_name);
  moving.revision = next_revision();
  nodes_.at(destination).children[protocol::server_form(new_name)] = id;
  feed_.push_back(id);
  return entry(id);
}

// Detaches the node and marks it, but leaves it, its subtree and its `parent` in the map, so that
// restore can put it back.
ArchiveState::Result<void> ArchiveState::trash(const NodeId& id, const Revision* if_match,
                                               bool recursive, DeletedFrom from) {
  auto node = live_node(id, if_match);
  if (!node) return std::unexpected(std::move(node.error()));
  if (id == root_) return refusal(ErrorCode::kForbidden, "la radice non va nel cestino");
  Node& gone = **node;
  if (!recursive && !gone.children.empty()) {
    return refusal(ErrorCode::kFolderNotEmpty, "la cartella non è vuota");
  }
  // An item trashed earlier from inside this folder has left its parent's children, so its bytes
  // are not moved to the trash total twice.
  const Totals totals = totals_of(id);
  if (from == DeletedFrom::kThisDevice) {
    walk_from(id, [&](const NodeId& below) {
      if (nodes_.at(below).kind == NodeKind::kFile) trashed_by_client_.push_back(content(below));
    });
  }
  trash_.push_back(protocol::TrashItem{
      .id = id,
      .kind = gone.kind,
      .name = gone.name,
      .original_path = path_of(id),
      .original_parent_id = gone.parent,
      .size = totals.bytes,
      .item_count = gone.kind == NodeKind::kFolder ? std::optional<std::uint64_t>(totals.nodes - 1)
                                                   : std::nullopt,
      .deleted_at = std::string(kServerTime),
      .deleted_from = from,
      .sha256 = gone.sha256,
  });
  nodes_.at(gone.parent).children.erase(protocol::server_form(gone.name));
  gone.trashed = true;
  live_bytes_ -= totals.bytes;
  trash_bytes_ += totals.bytes;
  // One feed item stands for the whole subtree; the nodes below get no delete of their own.
  feed_.push_back(id);
  return {};
}

// Only the tops of trashed subtrees are in trash_. A file that went there with its folder is
// therefore kNotFound when asked for alone.
protocol::TrashRestoreResult ArchiveState::restore(const NodeId& id) {
  protocol::TrashRestoreResult result{.id = id, .status = protocol::RestoreStatus::kError};
  auto item = std::ranges::find(trash_, id, &protocol::TrashItem::id);
  if (item == trash_.end()) {
    result.error =
        live(id) ? protocol::RestoreError::kNotInTrash : protocol::RestoreError::kNotFound;
    return result;
  }
  Node& node = nodes_.at(id);
  // A folder that is itself gone gives its items back to the root.
  result.relocated = !live(node.parent) || nodes_.at(node.parent).kind != NodeKind::kFolder;
  const NodeId parent = result.relocated ? root_ : node.parent;
  Node& folder = nodes_.at(parent);
  // Another node may have taken the name meanwhile. Nothing has changed yet, so the item stays in
  // the trash and can be tried again.
  if (folder.children.contains(protocol::server_form(node.name))) {
    result.error = protocol::RestoreError::kNameConflict;
    return result;
  }
  trash_.erase(item);
  node.trashed = false;
  node.parent = parent;
  folder.children[protocol::server_form(node.name)] = id;
  // Writing, moving and trashing all want live nodes, so the subtree is as it was when trashed and
  // these totals equal what trash moved.
  const Totals totals = totals_of(id);
  live_bytes_ += totals.bytes;
  trash_bytes_ -= totals.bytes;
  // The feed dropped the whole subtree from the client's mirror.
  walk_from(id, [&](const NodeId& restored) { feed_.push_back(restored); });
  result.status = protocol::RestoreStatus::kRestored;
  result.restored_items = totals.nodes;
  result.entry = entry(id);
  return result;
}

// The cursor is a plain position in trash_. Text that is no number starts from the beginning, and
// a position past the end gives an empty last page.
protocol::TrashPage ArchiveState::list_trash(std::uint32_t limit,
                                             std::optional<std::string_view> cursor) {
  std::size_t begin = 0;
  if (cursor) begin = std::min<std::size_t>(number(*cursor).value_or(0), trash_.size());
  const std::size_t end = std::min(trash_.size(), begin + std::max<std::uint32_t>(limit, 1));
  protocol::TrashPage page{.items = {trash_.begin() + begin, trash_.begin() + end}};
  if (end < trash_.size()) {
    page.next_cursor = std::to_string(end);
    page.has_more = true;
  }
  return page;
}

// Takes a node whatever its revision; an unknown id throws. The new revision makes a later write
// that names the old one conflict.
ArchiveState::Result<Entry> ArchiveState::set_status(const NodeId& id, AvailabilityStatus status) {
  Node& node = nodes_.at(id);
  node.status = status;
  node.revision = next_revision();
  feed_.push_back(id);
  return entry(id);
}

ArchiveState::Result<Entry> ArchiveState::set_shared(const NodeId& id, bool shared) {
  Node& node = nodes_.at(id);
  node.shared = shared;
  node.revision = next_revision();
  feed_.push_back(id);
  return entry(id);
}

// Hash and total describe the whole file even when only a range is sent. The hash is present
// because store sets it as soon as a file is added.
ArchiveState::Result<protocol::DownloadChunk> ArchiveState::download(
    const protocol::DownloadRequest& request) const {
  auto file = live_file(request.node, request.if_match);
  if (!file) return std::unexpected(std::move(file.error()));
  const Node& node = **file;
  if (node.status != AvailabilityStatus::kAvailable) {
    return refusal(ErrorCode::kFileNotAvailable, "contenuto non disponibile");
  }
  std::uint64_t begin = 0;
  std::uint64_t end = node.content.size();
  if (!request.asks_whole_content()) {
    begin = request.start;
    end = request.end;
  }
  return protocol::DownloadChunk{
      .data = node.content.read(begin, end),
      .sha256 = node.sha256->text(),
      .total = node.content.size(),
  };
}

// The target is checked here but not kept: the commit brings its own, which store checks again.
ArchiveState::Result<protocol::UploadSession> ArchiveState::open_upload(
    const protocol::UploadCreateRequest& request) {
  if (!request.target) return refusal(ErrorCode::kInvalidRequest, "destinazione mancante");
  if (auto fits = check_target(*request.target); !fits) {
    return std::unexpected(std::move(fits.error()));
  }
  UploadId id("u" + std::to_string(next_upload_++));
  sessions_[id] = Session{.size = request.size,
                          .sha256 = request.sha256,
                          .bytes = StoredContent::for_appends(request.size)};
  return session(id);
}

// An unknown upload, such as one already committed, reads as offset 0 here, whereas upload_offset
// refuses it.
protocol::UploadSession ArchiveState::session(const UploadId& id) const {
  auto open = sessions_.find(id);
  return protocol::UploadSession{
      .upload_id = id,
      .offset = open == sessions_.end() ? 0 : open->second.taken,
      .expires_at = "2099-01-01T00:00:00Z",
  };
}

ArchiveState::Result<std::uint64_t> ArchiveState::upload_offset(const UploadId& id) const {
  auto open = sessions_.find(id);
  if (open == sessions_.end())
    return refusal(ErrorCode::kUploadNotFound, "caricamento sconosciuto");
  return open->second.taken;
}

// Chunks must come in order, each starting where the last one ended. With a size of 10 and 8
// taken, two more bytes fit; three would make 11 and are refused, with nothing taken.
ArchiveState::Result<std::uint64_t> ArchiveState::upload_chunk(
    const UploadId& id, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  auto open = sessions_.find(id);
  if (open == sessions_.end())
    return refusal(ErrorCode::kUploadNotFound, "caricamento sconosciuto");
  Session& session = open->second;
  // Until this returns, `landed`, `bytes` and `hasher` belong to the running task. It also passes
  // on an exception from the task and leaves the future invalid, so the next call does not wait
  // again.
  if (session.storing.valid()) session.storing.get();
  if (offset != session.taken) {
    return std::unexpected(ClientError::api(ApiError{.code = ErrorCode::kOffsetMismatch,
                                                     .message = "posizione diversa",
                                                     .current_offset = session.taken}));
  }
  if (offset + bytes.size() > session.size) {
    return refusal(ErrorCode::kInvalidRequest, "oltre la dimensione dichiarata");
  }
  // Raised once the chunk is accepted, not once it is stored, so the offset can be told while the
  // task still runs.
  session.taken += bytes.size();
  // A large chunk is stored and hashed on the side, while the client reads
  // and sends the next one: both would otherwise sit on every chunk's answer.
  constexpr std::size_t kStoredAside = 1024 * 1024;
  if (bytes.size() < kStoredAside) {
    session.bytes.append(bytes);
    session.hasher.update(bytes);
    return session.taken;
  }
  // The span is only borrowed from the caller and may not outlive this call, so the task works on
  // a copy.
  session.landed.assign(bytes.begin(), bytes.end());
  // The captured reference holds because std::map does not move its elements. If a session is
  // destroyed while the task runs, `storing` goes first, being declared after the members the task
  // uses, and the destructor of a future from std::async waits.
  session.storing = std::async(std::launch::async, [&session] {
    session.bytes.append(session.landed);
    session.hasher.update(session.landed);
  });
  return session.taken;
}

// Needs all the declared bytes, then the declared hash, then a target that store accepts. The
// session ends only when all three hold.
ArchiveState::Result<Entry> ArchiveState::commit(const protocol::CommitRequest& request) {
  auto open = sessions_.find(request.upload_id);
  if (open == sessions_.end()) {
    return refusal(ErrorCode::kUploadNotFound, "caricamento sconosciuto");
  }
  Session& session = open->second;
  if (session.taken < session.size) {
    return refusal(ErrorCode::kUploadIncomplete, "caricamento incompleto");
  }
  if (session.storing.valid()) session.storing.get();
  // Finishing uses up the hasher, so the result is kept for a second commit after a refused one.
  if (!session.received) session.received = std::move(session.hasher).finish();
  if (*session.received != session.sha256) {
    return refusal(ErrorCode::kHashMismatch, "impronta diversa");
  }
  // A refused commit keeps the session's bytes for another attempt.
  auto written = store(request.target, std::move(session.bytes), session.sha256);
  if (written) sessions_.erase(open);
  return written;
}

ArchiveState::Result<Entry> ArchiveState::direct(const protocol::DirectUploadRequest& request,
                                                 std::span<const std::uint8_t> content) {
  // The size is compared first, so a wrong length is refused without hashing; both failures give
  // the same code.
  if (content.size() != request.size || ContentHash::of(content) != request.sha256) {
    return refusal(ErrorCode::kHashMismatch, "impronta diversa");
  }
  return store(request.target, StoredContent(text_of(content)), request.sha256);
}

// Collects names upwards and joins them in reverse: for b in a, the list b, a becomes "/a/b". It
// works for trashed nodes too, since their parents stay in the map.
std::string ArchiveState::path_of(const NodeId& id) const {
  std::vector<const std::string*> names;
  for (const NodeId* current = &id; *current != root_; current = &nodes_.at(*current).parent) {
    names.push_back(&nodes_.at(*current).name);
  }
  std::string out;
  for (auto name = names.rbegin(); name != names.rend(); ++name) out += "/" + **name;
  return out.empty() ? "/" : out;
}

// Counts `top` as well: a folder with two files has three nodes, which is why trash takes one off
// for item_count.
ArchiveState::Totals ArchiveState::totals_of(const NodeId& top) const {
  Totals totals;
  walk_from(top, [&](const NodeId& id) {
    ++totals.nodes;
    totals.bytes += nodes_.at(id).content.size();
  });
  return totals;
}

// A conflict carries the current entry, so the client learns the new revision. The pointer stays
// good while the node is in the map, and only replace_root takes one out.
ArchiveState::Result<ArchiveState::Node*> ArchiveState::live_node(const NodeId& id,
                                                                  const Revision* if_match) {
  if (!live(id)) return refusal(ErrorCode::kNotFound, "elemento inesistente");
  Node& node = nodes_.at(id);
  if (if_match != nullptr && node.revision != *if_match) {
    return refusal(ErrorCode::kConflict, "revisione cambiata", entry(id));
  }
  return &node;
}

// A folder's id is answered as not found, the same as an unknown one.
ArchiveState::Result<const ArchiveState::Node*> ArchiveState::live_file(
    const NodeId& id, const Revision& if_match) const {
  if (!live(id) || nodes_.at(id).kind != NodeKind::kFile) {
    return refusal(ErrorCode::kNotFound, "file inesistente");
  }
  const Node& node = nodes_.at(id);
  if (node.revision != if_match) {
    return refusal(ErrorCode::kConflict, "revisione cambiata", entry(id));
  }
  return &node;
}

ArchiveState::Result<NodeId> ArchiveState::live_folder(const NodeId& id) const {
  NodeId folder = resolve(id);
  if (!live(folder) || nodes_.at(folder).kind != NodeKind::kFolder) {
    return refusal(ErrorCode::kParentNotFound, "cartella inesistente");
  }
  return folder;
}

// Names clash by server form, not by exact spelling. `self` is the node being moved, or null when
// a new one is added.
ArchiveState::Result<void> ArchiveState::name_free(const NodeId& folder, std::string_view name,
                                                   const NodeId* self) const {
  if (!protocol::server_accepts_name(name)) {
    return refusal(ErrorCode::kInvalidName, "nome non valido");
  }
  const auto& children = nodes_.at(folder).children;
  auto taken = children.find(protocol::server_form(name));
  if (taken != children.end() && (self == nullptr || taken->second != *self)) {
    return refusal(ErrorCode::kNameConflict, "nome già in uso", entry(taken->second));
  }
  return {};
}

// The folder and the name must have been checked before: a name already taken would have its link
// overwritten here.
NodeId ArchiveState::add(const NodeId& folder, std::string_view name, NodeKind kind) {
  NodeId id(std::to_string(next_id_++));
  nodes_[id] = Node{.parent = folder, .name = std::string(name), .kind = kind};
  nodes_.at(folder).children[protocol::server_form(name)] = id;
  // A file gets its revision and feed item from overwrite_content instead, so that creating it
  // counts as one change.
  if (kind == NodeKind::kFolder) {
    nodes_.at(id).revision = next_revision();
    feed_.push_back(id);
  }
  return id;
}

// Looks for the hash in a set from which nothing is removed, so replaced content is still found.
bool ArchiveState::ever_held(const std::string& content) const {
  return versions_.contains(ContentHash::of(bytes_of(content)).text());
}

// File content changes only here, which keeps the hash, the live byte total, the revision and the
// feed in step with it.
NodeId ArchiveState::overwrite_content(const NodeId& id, StoredContent&& content,
                                       const ContentHash& hash) {
  Node& node = nodes_.at(id);
  // Both sizes are read before the move below replaces the old content. With 100 live bytes, a
  // file that grows from 30 to 50 gives 150, then 120.
  live_bytes_ += content.size();
  live_bytes_ -= node.content.size();
  node.sha256 = hash;
  versions_.insert(node.sha256->text());
  node.content = std::move(content);
  node.revision = next_revision();
  feed_.push_back(id);
  return id;
}

}  // namespace corvessa::engine::testing
