#include "engine/testing/memory_archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <functional>
#include <map>
#include <set>
#include <utility>

#include "platform/relpath.h"
#include "protocol/names.h"

namespace corvessa::engine::testing {

namespace call = protocol::testing::call;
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

std::unexpected<ClientError> refusal(ErrorCode code, std::string message,
                                     std::optional<Entry> current = std::nullopt) {
  return std::unexpected(ClientError::api(
      ApiError{.code = code, .message = std::move(message), .current = std::move(current)}));
}

std::string text_of(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::optional<std::uint64_t> number(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// "a.b" with two numbers; none for any other text.
std::optional<std::pair<std::uint64_t, std::uint64_t>> number_pair(std::string_view text) {
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  auto first = number(text.substr(0, dot));
  auto second = number(text.substr(dot + 1));
  if (!first || !second) return std::nullopt;
  return std::pair(*first, *second);
}

// Applies a change once per key: a key met again gives the first success
// back and changes nothing. Refusals are not remembered; an empty key is no
// key.
template <class T>
class Remembered {
 public:
  template <class Apply>
  Result<T> once(std::string_view key, Apply apply) {
    if (auto done = done_.find(key); done != done_.end()) return done->second;
    Result<T> result = apply();
    if (result && !key.empty()) done_.emplace(std::string(key), *result);
    return result;
  }

 private:
  std::map<std::string, T, std::less<>> done_;
};

}  // namespace

class MemoryArchive::Store {
 public:
  explicit Store(NodeId root) : root_(std::move(root)) {
    nodes_[root_] = Node{.kind = NodeKind::kFolder, .revision = next_revision()};
  }

  // ---- Lookups ----

  // The live node at a path ("" is the root).
  std::optional<NodeId> at(std::string_view path) const {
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

  // Present, not in the trash and not below something in it.
  bool live(const NodeId& id) const {
    for (const NodeId* current = &id; !current->text().empty();) {
      auto node = nodes_.find(*current);
      if (node == nodes_.end() || node->second.trashed) return false;
      current = &node->second.parent;
    }
    return true;
  }

  Entry entry(const NodeId& id) const {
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
              .modified_at = protocol::Timestamp(std::string(kServerTime))};
    if (!node.parent.text().empty()) out.parent_id = node.parent;
    return out;
  }

  const std::string& content(const NodeId& id) const { return nodes_.at(id).content; }

  UserTree tree() const {
    UserTree out;
    walk(root_, [&](const NodeId& id, const std::string& path) {
      const Node& node = nodes_.at(id);
      out[path] = node.kind == NodeKind::kFile ? TreeItem{.kind = ItemKind::kFile,
                                                          .size = node.content.size(),
                                                          .content = node.content}
                                               : TreeItem{.kind = ItemKind::kFolder};
    });
    return out;
  }

  // ---- Account and feed ----

  protocol::AccountStatus account() const {
    return protocol::AccountStatus{
        .sync_enabled = sync_enabled_,
        .root_id = root_.text(),
        .quota = protocol::Quota{.used = live_bytes_, .total = quota_total_, .trash = trash_bytes_},
    };
  }

  Cursor cursor() const {
    return Cursor(std::to_string(epoch_) + "." + std::to_string(feed_.size()));
  }

  Result<protocol::ChangesPage> changes(const Cursor& cursor, std::uint32_t limit) const {
    auto position = number_pair(cursor.text());
    if (!position || position->second > feed_.size()) {
      return refusal(ErrorCode::kInvalidRequest, "cursore sconosciuto");
    }
    if (position->first != epoch_) return refusal(ErrorCode::kCursorExpired, "cursore scaduto");
    const std::size_t begin = position->second;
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

  void expire_cursors() { ++epoch_; }

  // A listing is the node ids of one moment, handed out page by page; what
  // changes meanwhile reaches the client through the feed from the snapshot
  // cursor.
  Result<protocol::TreePage> list_tree(std::optional<std::string_view> token) {
    std::uint64_t listing_id = 0;
    std::size_t offset = 0;
    if (!token) {
      listing_id = next_listing_++;
      Listing& listing = listings_[listing_id];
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
    const std::size_t end = std::min(listing.ids.size(), offset + page_size_);
    protocol::TreePage page{.snapshot_cursor = listing.cursor};
    for (std::size_t i = offset; i < end; ++i) {
      if (live(listing.ids[i])) page.entries.push_back(entry(listing.ids[i]));
    }
    if (end < listing.ids.size()) {
      page.next_page_token = std::to_string(listing_id) + "." + std::to_string(end);
    } else {
      listings_.erase(listing_id);
    }
    return page;
  }

  // ---- Changes, from either side ----

  Result<Entry> create_folder(const NodeId& parent, std::string_view name) {
    auto folder = live_folder(parent);
    if (!folder) return std::unexpected(std::move(folder.error()));
    if (auto free = name_free(*folder, name, nullptr); !free) {
      return std::unexpected(std::move(free.error()));
    }
    return entry(add(*folder, name, NodeKind::kFolder, ""));
  }

  Result<Entry> write(const CommitTarget& target, std::string content) {
    if (const auto* fresh = std::get_if<CommitTarget::NewFile>(&target.mode)) {
      auto folder = live_folder(fresh->parent_id);
      if (!folder) return std::unexpected(std::move(folder.error()));
      if (auto free = name_free(*folder, fresh->name, nullptr); !free) {
        return std::unexpected(std::move(free.error()));
      }
      return entry(add(*folder, fresh->name, NodeKind::kFile, std::move(content)));
    }
    const auto& overwrite = std::get<CommitTarget::Overwrite>(target.mode);
    auto file = live_file(overwrite.node_id, overwrite.if_match);
    if (!file) return std::unexpected(std::move(file.error()));
    return entry(overwrite_content(overwrite.node_id, std::move(content)));
  }

  // Whether a later write to `target` can succeed, checked when an upload
  // opens.
  Result<void> check_target(const CommitTarget& target) const {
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

  Result<Entry> move(const NodeId& id, const Revision& if_match, const NodeId& new_parent,
                     std::string_view new_name) {
    auto node = live_node(id, &if_match);
    if (!node) return std::unexpected(std::move(node.error()));
    if (id == root_) return refusal(ErrorCode::kForbidden, "la radice non si sposta");
    auto folder = live_folder(new_parent);
    if (!folder) return std::unexpected(std::move(folder.error()));
    const NodeId& destination = *folder;
    for (const NodeId* up = &destination; !up->text().empty(); up = &nodes_.at(*up).parent) {
      if (*up == id) return refusal(ErrorCode::kInvalidRequest, "cartella spostata in sé stessa");
    }
    if (auto free = name_free(destination, new_name, &id); !free) {
      return std::unexpected(std::move(free.error()));
    }
    Node& moving = nodes_.at(id);
    nodes_.at(moving.parent).children.erase(protocol::server_form(moving.name));
    moving.parent = destination;
    moving.name = std::string(new_name);
    moving.revision = next_revision();
    nodes_.at(destination).children[protocol::server_form(new_name)] = id;
    feed_.push_back(id);
    return entry(id);
  }

  // Without `if_match`, whatever the node's revision.
  Result<void> trash(const NodeId& id, const Revision* if_match, bool recursive, DeletedFrom from) {
    auto node = live_node(id, if_match);
    if (!node) return std::unexpected(std::move(node.error()));
    if (id == root_) return refusal(ErrorCode::kForbidden, "la radice non va nel cestino");
    Node& gone = **node;
    if (!recursive && !gone.children.empty()) {
      return refusal(ErrorCode::kFolderNotEmpty, "la cartella non è vuota");
    }
    const Totals totals = totals_of(id);
    trash_.push_back(protocol::TrashItem{
        .id = id,
        .kind = gone.kind,
        .name = gone.name,
        .original_path = path_of(id),
        .original_parent_id = gone.parent,
        .size = totals.bytes,
        .item_count = gone.kind == NodeKind::kFolder
                          ? std::optional<std::uint64_t>(totals.nodes - 1)
                          : std::nullopt,
        .deleted_at = std::string(kServerTime),
        .deleted_from = from,
        .sha256 = gone.sha256,
    });
    nodes_.at(gone.parent).children.erase(protocol::server_form(gone.name));
    gone.trashed = true;
    live_bytes_ -= totals.bytes;
    trash_bytes_ += totals.bytes;
    feed_.push_back(id);
    return {};
  }

  protocol::TrashRestoreResult restore(const NodeId& id) {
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
    if (folder.children.contains(protocol::server_form(node.name))) {
      result.error = protocol::RestoreError::kNameConflict;
      return result;
    }
    trash_.erase(item);
    node.trashed = false;
    node.parent = parent;
    folder.children[protocol::server_form(node.name)] = id;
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

  protocol::TrashPage list_trash(std::uint32_t limit, std::optional<std::string_view> cursor) {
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

  Result<Entry> set_status(const NodeId& id, AvailabilityStatus status) {
    Node& node = nodes_.at(id);
    node.status = status;
    node.revision = next_revision();
    feed_.push_back(id);
    return entry(id);
  }

  // ---- Downloads and upload sessions ----

  Result<protocol::DownloadChunk> download(const protocol::DownloadRequest& request) const {
    auto file = live_file(request.node, request.if_match);
    if (!file) return std::unexpected(std::move(file.error()));
    const Node& node = **file;
    if (node.status != AvailabilityStatus::kAvailable) {
      return refusal(ErrorCode::kFileNotAvailable, "contenuto non disponibile");
    }
    const std::string& bytes = node.content;
    std::size_t begin = 0;
    std::size_t end = bytes.size();
    if (!request.asks_whole_content()) {
      begin = std::min<std::uint64_t>(request.start, bytes.size());
      end = std::min<std::uint64_t>(request.end, bytes.size());
    }
    return protocol::DownloadChunk{
        .data = {bytes.begin() + begin, bytes.begin() + end},
        .sha256 = node.sha256->text(),
        .total = bytes.size(),
    };
  }

  Result<protocol::UploadSession> open_upload(const protocol::UploadCreateRequest& request) {
    if (!request.target) return refusal(ErrorCode::kInvalidRequest, "destinazione mancante");
    if (auto fits = check_target(*request.target); !fits) {
      return std::unexpected(std::move(fits.error()));
    }
    UploadId id("u" + std::to_string(next_upload_++));
    sessions_[id] = Session{.size = request.size, .sha256 = request.sha256};
    return session(id);
  }

  // The session as a repeated opening gives it back: with the bytes it holds.
  protocol::UploadSession session(const UploadId& id) const {
    auto open = sessions_.find(id);
    return protocol::UploadSession{
        .upload_id = id,
        .offset = open == sessions_.end() ? 0 : open->second.bytes.size(),
        .expires_at = "2099-01-01T00:00:00Z",
    };
  }

  Result<std::uint64_t> upload_offset(const UploadId& id) const {
    auto open = sessions_.find(id);
    if (open == sessions_.end())
      return refusal(ErrorCode::kUploadNotFound, "caricamento sconosciuto");
    return open->second.bytes.size();
  }

  Result<std::uint64_t> upload_chunk(const UploadId& id, std::uint64_t offset,
                                     std::span<const std::uint8_t> bytes) {
    auto open = sessions_.find(id);
    if (open == sessions_.end())
      return refusal(ErrorCode::kUploadNotFound, "caricamento sconosciuto");
    Session& session = open->second;
    if (offset != session.bytes.size()) {
      return std::unexpected(ClientError::api(ApiError{.code = ErrorCode::kOffsetMismatch,
                                                       .message = "posizione diversa",
                                                       .current_offset = session.bytes.size()}));
    }
    if (offset + bytes.size() > session.size) {
      return refusal(ErrorCode::kInvalidRequest, "oltre la dimensione dichiarata");
    }
    session.bytes.append(bytes.begin(), bytes.end());
    return session.bytes.size();
  }

  Result<Entry> commit(const protocol::CommitRequest& request) {
    auto open = sessions_.find(request.upload_id);
    if (open == sessions_.end()) {
      return refusal(ErrorCode::kUploadNotFound, "caricamento sconosciuto");
    }
    const Session& session = open->second;
    if (session.bytes.size() < session.size) {
      return refusal(ErrorCode::kUploadIncomplete, "caricamento incompleto");
    }
    if (ContentHash::of(bytes_of(session.bytes)) != session.sha256) {
      return refusal(ErrorCode::kHashMismatch, "impronta diversa");
    }
    auto written = write(request.target, session.bytes);
    if (written) sessions_.erase(open);
    return written;
  }

  Result<Entry> direct(const protocol::DirectUploadRequest& request,
                       std::span<const std::uint8_t> content) {
    if (content.size() != request.size || ContentHash::of(content) != request.sha256) {
      return refusal(ErrorCode::kHashMismatch, "impronta diversa");
    }
    return write(request.target, text_of(content));
  }

  // ---- Settings ----

  bool sync_enabled_ = true;
  std::optional<std::uint64_t> quota_total_;
  std::size_t page_size_ = 500;

  // One memory per operation that takes an idempotency key.
  Remembered<Entry> created_folders_;
  Remembered<protocol::UploadSession> opened_uploads_;
  Remembered<Entry> commits_;
  Remembered<Entry> moves_;
  Remembered<bool> trashes_;
  Remembered<Entry> direct_uploads_;
  Remembered<std::vector<protocol::TrashRestoreResult>> restores_;

  NodeId resolve(const NodeId& id) const { return id == protocol::root_sentinel() ? root_ : id; }

 private:
  struct Node {
    // Empty for the root.
    NodeId parent;
    std::string name;
    NodeKind kind = NodeKind::kFile;
    Revision revision;
    std::string content;
    std::optional<ContentHash> sha256;
    AvailabilityStatus status = AvailabilityStatus::kAvailable;
    // The top of a subtree in the trash; what is below keeps its own flag.
    bool trashed = false;
    // Live children by the server form of their names.
    std::map<std::string, NodeId> children;
  };
  struct Listing {
    Cursor cursor;
    std::vector<NodeId> ids;
  };
  struct Session {
    std::uint64_t size = 0;
    ContentHash sha256;
    std::string bytes;
  };
  struct Totals {
    std::uint64_t nodes = 0;
    std::uint64_t bytes = 0;
  };

  Revision next_revision() { return Revision("v" + std::to_string(next_revision_++)); }

  std::string path_of(const NodeId& id) const {
    std::vector<const std::string*> names;
    for (const NodeId* current = &id; *current != root_; current = &nodes_.at(*current).parent) {
      names.push_back(&nodes_.at(*current).name);
    }
    std::string out;
    for (auto name = names.rbegin(); name != names.rend(); ++name) out += "/" + **name;
    return out.empty() ? "/" : out;
  }

  // Parents before children, siblings by name.
  template <class Visit>
  void walk(const NodeId& top, Visit visit) const {
    std::vector<std::pair<NodeId, std::string>> stack;
    const Node& root = nodes_.at(top);
    for (auto child = root.children.rbegin(); child != root.children.rend(); ++child) {
      stack.emplace_back(child->second, nodes_.at(child->second).name);
    }
    while (!stack.empty()) {
      auto [id, path] = std::move(stack.back());
      stack.pop_back();
      visit(id, path);
      const Node& node = nodes_.at(id);
      for (auto child = node.children.rbegin(); child != node.children.rend(); ++child) {
        stack.emplace_back(child->second, path + "/" + nodes_.at(child->second).name);
      }
    }
  }

  // The node and everything live below it.
  template <class Visit>
  void walk_from(const NodeId& top, Visit visit) const {
    visit(top);
    walk(top, [&](const NodeId& id, const std::string&) { visit(id); });
  }

  Totals totals_of(const NodeId& top) const {
    Totals totals;
    walk_from(top, [&](const NodeId& id) {
      ++totals.nodes;
      totals.bytes += nodes_.at(id).content.size();
    });
    return totals;
  }

  Result<Node*> live_node(const NodeId& id, const Revision* if_match) {
    if (!live(id)) return refusal(ErrorCode::kNotFound, "elemento inesistente");
    Node& node = nodes_.at(id);
    if (if_match != nullptr && node.revision != *if_match) {
      return refusal(ErrorCode::kConflict, "revisione cambiata", entry(id));
    }
    return &node;
  }

  Result<const Node*> live_file(const NodeId& id, const Revision& if_match) const {
    if (!live(id) || nodes_.at(id).kind != NodeKind::kFile) {
      return refusal(ErrorCode::kNotFound, "file inesistente");
    }
    const Node& node = nodes_.at(id);
    if (node.revision != if_match) {
      return refusal(ErrorCode::kConflict, "revisione cambiata", entry(id));
    }
    return &node;
  }

  // The id of the live folder `id` names, the root sentinel resolved.
  Result<NodeId> live_folder(const NodeId& id) const {
    NodeId folder = resolve(id);
    if (!live(folder) || nodes_.at(folder).kind != NodeKind::kFolder) {
      return refusal(ErrorCode::kParentNotFound, "cartella inesistente");
    }
    return folder;
  }

  // The name is acceptable in the folder and no other live child has it.
  Result<void> name_free(const NodeId& folder, std::string_view name, const NodeId* self) const {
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

  NodeId add(const NodeId& folder, std::string_view name, NodeKind kind, std::string content) {
    NodeId id(std::to_string(next_id_++));
    nodes_[id] = Node{.parent = folder, .name = std::string(name), .kind = kind};
    nodes_.at(folder).children[protocol::server_form(name)] = id;
    if (kind == NodeKind::kFolder) {
      nodes_.at(id).revision = next_revision();
      feed_.push_back(id);
      return id;
    }
    return overwrite_content(id, std::move(content));
  }

  NodeId overwrite_content(const NodeId& id, std::string content) {
    Node& node = nodes_.at(id);
    live_bytes_ += content.size();
    live_bytes_ -= node.content.size();
    node.sha256 = ContentHash::of(bytes_of(content));
    node.content = std::move(content);
    node.revision = next_revision();
    feed_.push_back(id);
    return id;
  }

  const NodeId root_;
  std::map<NodeId, Node> nodes_;
  // One item per change, the node it touched; a cursor is an epoch and a
  // position in it.
  std::vector<NodeId> feed_;
  std::uint64_t epoch_ = 1;
  std::map<std::uint64_t, Listing> listings_;
  std::vector<protocol::TrashItem> trash_;
  std::map<UploadId, Session> sessions_;
  std::uint64_t live_bytes_ = 0;
  std::uint64_t trash_bytes_ = 0;
  std::uint64_t next_id_ = 2;
  std::uint64_t next_revision_ = 1;
  std::uint64_t next_upload_ = 1;
  std::uint64_t next_listing_ = 1;
};

MemoryArchive::MemoryArchive() : root_id_("1"), store_(std::make_unique<Store>(root_id_)) {}

MemoryArchive::~MemoryArchive() = default;

void MemoryArchive::lose_answers(std::size_t operation, int count) {
  std::lock_guard lock(mutex_);
  lost_[operation] += count;
}

template <class C, class T, class Apply>
MemoryArchive::Result<T> MemoryArchive::serve(protocol::testing::AnswerQueue<C, T>& queue, C call,
                                              Apply apply) {
  if (auto scripted = script_.answer(queue, std::move(call))) return std::move(*scripted);
  std::lock_guard lock(mutex_);
  Result<T> answer = apply(*store_);
  int& lost = lost_[protocol::testing::Call(std::in_place_type<C>).index()];
  if (lost > 0) {
    --lost;
    return std::unexpected(ClientError::network("risposta persa"));
  }
  return answer;
}

// ---- Another device ----

namespace {

// Fails the test with the refusal and gives an empty entry.
Entry or_fail(Result<Entry> result, std::string_view what, std::string_view path) {
  if (result) return std::move(*result);
  ADD_FAILURE() << what << " " << path << ": " << protocol::to_string(result.error());
  return Entry();
}

}  // namespace

Entry MemoryArchive::make_folder(std::string_view path) {
  std::lock_guard lock(mutex_);
  NodeId folder = root_id_;
  std::string walked;
  const platform::RelPath rel = platform::RelPath::parse(path);
  for (const std::string& name : rel.components()) {
    walked += walked.empty() ? name : "/" + name;
    if (auto existing = store_->at(walked)) {
      folder = *existing;
      continue;
    }
    auto created = store_->create_folder(folder, name);
    if (!created) return or_fail(std::move(created), "cartella", path);
    folder = created->id;
  }
  return store_->entry(folder);
}

Entry MemoryArchive::put_file(std::string_view path, std::string_view content) {
  const platform::RelPath rel = platform::RelPath::parse(path);
  const std::optional<platform::RelPath> parent = rel.parent();
  if (!parent) return or_fail(std::unexpected(ClientError::protocol("radice")), "file", path);
  const Entry folder = make_folder(parent->as_string());
  std::lock_guard lock(mutex_);
  if (auto existing = store_->at(path)) {
    const Entry current = store_->entry(*existing);
    return or_fail(store_->write({CommitTarget::Overwrite{current.id, current.revision}},
                                 std::string(content)),
                   "file", path);
  }
  return or_fail(store_->write({CommitTarget::NewFile{folder.id, rel.components().back()}},
                               std::string(content)),
                 "file", path);
}

Entry MemoryArchive::move(std::string_view from, std::string_view to) {
  std::lock_guard lock(mutex_);
  const platform::RelPath target = platform::RelPath::parse(to);
  auto node = store_->at(from);
  auto folder = target.parent() ? store_->at(target.parent()->as_string()) : std::nullopt;
  if (!node || !folder || target.is_root()) {
    return or_fail(std::unexpected(ClientError::protocol("percorso inesistente")), "spostamento",
                   std::string(from) + " -> " + std::string(to));
  }
  const Entry current = store_->entry(*node);
  return or_fail(store_->move(*node, current.revision, *folder, target.components().back()),
                 "spostamento", from);
}

void MemoryArchive::trash(std::string_view path) {
  std::lock_guard lock(mutex_);
  auto node = store_->at(path);
  if (!node) {
    ADD_FAILURE() << "cestino " << path << ": percorso inesistente";
    return;
  }
  auto trashed = store_->trash(*node, nullptr, /*recursive=*/true, DeletedFrom::kOtherDevice);
  if (!trashed) ADD_FAILURE() << "cestino " << path << ": " << protocol::to_string(trashed.error());
}

Entry MemoryArchive::set_status(std::string_view path, AvailabilityStatus status) {
  std::lock_guard lock(mutex_);
  auto node = store_->at(path);
  if (!node)
    return or_fail(std::unexpected(ClientError::protocol("percorso inesistente")), "stato", path);
  return or_fail(store_->set_status(*node, status), "stato", path);
}

void MemoryArchive::expire_cursors() {
  std::lock_guard lock(mutex_);
  store_->expire_cursors();
}

void MemoryArchive::set_sync_enabled(bool enabled) {
  std::lock_guard lock(mutex_);
  store_->sync_enabled_ = enabled;
}

void MemoryArchive::set_quota_total(std::optional<std::uint64_t> total) {
  std::lock_guard lock(mutex_);
  store_->quota_total_ = total;
}

void MemoryArchive::set_page_size(std::size_t entries) {
  std::lock_guard lock(mutex_);
  store_->page_size_ = std::max<std::size_t>(entries, 1);
}

std::optional<Entry> MemoryArchive::find(std::string_view path) const {
  std::lock_guard lock(mutex_);
  auto node = store_->at(path);
  if (!node) return std::nullopt;
  return store_->entry(*node);
}

std::optional<std::string> MemoryArchive::content(std::string_view path) const {
  std::lock_guard lock(mutex_);
  auto node = store_->at(path);
  if (!node) return std::nullopt;
  return store_->content(*node);
}

UserTree MemoryArchive::tree() const {
  std::lock_guard lock(mutex_);
  return store_->tree();
}

// ---- The client's calls ----

namespace {

std::optional<std::string> copy(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  return std::string(*text);
}

std::vector<std::uint8_t> copy(std::span<const std::uint8_t> bytes) {
  return {bytes.begin(), bytes.end()};
}

}  // namespace

MemoryArchive::Result<protocol::AccountStatus> MemoryArchive::account() {
  return serve(answers().account, call::Account{},
               [](Store& store) -> Result<protocol::AccountStatus> { return store.account(); });
}

MemoryArchive::Result<protocol::TreePage> MemoryArchive::list_tree(
    std::optional<std::string_view> page_token) {
  return serve(answers().list_tree, call::ListTree{copy(page_token)},
               [&](Store& store) { return store.list_tree(page_token); });
}

MemoryArchive::Result<protocol::ChangesPage> MemoryArchive::changes(const Cursor& cursor,
                                                                    std::uint32_t limit,
                                                                    std::uint32_t wait_s) {
  return serve(answers().changes, call::Changes{cursor, limit, wait_s},
               [&](Store& store) { return store.changes(cursor, limit); });
}

MemoryArchive::Result<Cursor> MemoryArchive::latest_cursor() {
  return serve(answers().latest_cursor, call::LatestCursor{},
               [](Store& store) -> Result<Cursor> { return store.cursor(); });
}

MemoryArchive::Result<Entry> MemoryArchive::create_folder(
    const protocol::CreateFolderRequest& request, std::string_view idempotency_key) {
  return serve(answers().create_folder, call::CreateFolder{request, std::string(idempotency_key)},
               [&](Store& store) {
                 return store.created_folders_.once(idempotency_key, [&] {
                   return store.create_folder(request.parent, request.name);
                 });
               });
}

MemoryArchive::Result<protocol::UploadSession> MemoryArchive::upload_create(
    const protocol::UploadCreateRequest& request, std::string_view idempotency_key) {
  return serve(answers().upload_create, call::UploadCreate{request, std::string(idempotency_key)},
               [&](Store& store) -> Result<protocol::UploadSession> {
                 auto opened = store.opened_uploads_.once(
                     idempotency_key, [&] { return store.open_upload(request); });
                 if (!opened) return opened;
                 return store.session(opened->upload_id);
               });
}

MemoryArchive::Result<std::uint64_t> MemoryArchive::upload_offset(const UploadId& upload_id) {
  return serve(answers().upload_offset, call::UploadOffset{upload_id},
               [&](Store& store) { return store.upload_offset(upload_id); });
}

MemoryArchive::Result<std::uint64_t> MemoryArchive::upload_chunk(
    const UploadId& upload_id, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  return serve(answers().upload_chunk, call::UploadChunk{upload_id, offset, copy(bytes)},
               [&](Store& store) { return store.upload_chunk(upload_id, offset, bytes); });
}

MemoryArchive::Result<Entry> MemoryArchive::commit_upload(const protocol::CommitRequest& request,
                                                          std::string_view idempotency_key) {
  return serve(answers().commit_upload, call::CommitUpload{request, std::string(idempotency_key)},
               [&](Store& store) {
                 return store.commits_.once(idempotency_key, [&] { return store.commit(request); });
               });
}

MemoryArchive::Result<Entry> MemoryArchive::move_node(const protocol::MoveRequest& request,
                                                      std::string_view idempotency_key) {
  return serve(answers().move_node, call::MoveNode{request, std::string(idempotency_key)},
               [&](Store& store) {
                 return store.moves_.once(idempotency_key, [&] {
                   return store.move(request.node, request.if_match, request.new_parent,
                                     request.new_name);
                 });
               });
}

MemoryArchive::Result<void> MemoryArchive::trash_node(const protocol::TrashRequest& request,
                                                      std::string_view idempotency_key) {
  return serve(answers().trash_node, call::TrashNode{request, std::string(idempotency_key)},
               [&](Store& store) -> Result<void> {
                 auto trashed = store.trashes_.once(idempotency_key, [&]() -> Result<bool> {
                   auto done = store.trash(request.node, &request.if_match, request.recursive,
                                           DeletedFrom::kThisDevice);
                   if (!done) return std::unexpected(std::move(done.error()));
                   return true;
                 });
                 if (!trashed) return std::unexpected(std::move(trashed.error()));
                 return {};
               });
}

MemoryArchive::Result<protocol::DownloadChunk> MemoryArchive::download(
    const protocol::DownloadRequest& request) {
  return serve(answers().download, call::Download{request},
               [&](Store& store) { return store.download(request); });
}

MemoryArchive::Result<void> MemoryArchive::report_mass_change(
    const protocol::MassChangeReport& report) {
  return serve(answers().report_mass_change, call::ReportMassChange{report},
               [](Store&) -> Result<void> { return {}; });
}

MemoryArchive::Result<Entry> MemoryArchive::upload_direct(
    const protocol::DirectUploadRequest& request, std::span<const std::uint8_t> content,
    std::string_view idempotency_key) {
  return serve(answers().upload_direct,
               call::UploadDirect{request, copy(content), std::string(idempotency_key)},
               [&](Store& store) {
                 return store.direct_uploads_.once(idempotency_key,
                                                   [&] { return store.direct(request, content); });
               });
}

MemoryArchive::Result<protocol::TrashPage> MemoryArchive::list_trash(
    std::uint32_t limit, std::optional<std::string_view> cursor) {
  return serve(
      answers().list_trash, call::ListTrash{limit, copy(cursor)},
      [&](Store& store) -> Result<protocol::TrashPage> { return store.list_trash(limit, cursor); });
}

MemoryArchive::Result<std::vector<protocol::TrashRestoreResult>> MemoryArchive::restore_trash(
    std::span<const NodeId> nodes, std::string_view idempotency_key) {
  return serve(answers().restore_trash,
               call::RestoreTrash{{nodes.begin(), nodes.end()}, std::string(idempotency_key)},
               [&](Store& store) {
                 return store.restores_.once(
                     idempotency_key, [&]() -> Result<std::vector<protocol::TrashRestoreResult>> {
                       std::vector<protocol::TrashRestoreResult> results;
                       for (const NodeId& node : nodes) results.push_back(store.restore(node));
                       return results;
                     });
               });
}

MemoryArchive::Result<protocol::WorkspaceList> MemoryArchive::list_workspaces() {
  return serve(answers().list_workspaces, call::ListWorkspaces{},
               [](Store&) -> Result<protocol::WorkspaceList> { return protocol::WorkspaceList{}; });
}

MemoryArchive::Result<std::unique_ptr<protocol::SyncApi>> MemoryArchive::workspace(
    std::string_view workspace_id) {
  return serve(answers().workspace, call::Workspace{std::string(workspace_id)},
               [](Store&) -> Result<std::unique_ptr<protocol::SyncApi>> {
                 return refusal(ErrorCode::kNotFound, "spazio di lavoro inesistente");
               });
}

MemoryArchive::Result<protocol::SharedList> MemoryArchive::list_shared() {
  return serve(answers().list_shared, call::ListShared{},
               [this](Store&) { return SyncApi::list_shared(); });
}

MemoryArchive::Result<std::unique_ptr<protocol::SyncApi>> MemoryArchive::shared(
    std::string_view share_id) {
  return serve(answers().shared, call::Shared{std::string(share_id)},
               [&](Store&) { return SyncApi::shared(share_id); });
}

MemoryArchive::Result<protocol::RansomwareList> MemoryArchive::ransomware_list() {
  return serve(
      answers().ransomware_list, call::RansomwareList{},
      [](Store&) -> Result<protocol::RansomwareList> { return protocol::RansomwareList{}; });
}

MemoryArchive::Result<std::optional<protocol::RansomwareListUpdate>>
MemoryArchive::ransomware_list_if_changed(std::optional<std::string_view> etag) {
  return serve(
      answers().ransomware_list_if_changed, call::RansomwareListIfChanged{copy(etag)},
      [](Store&) -> Result<std::optional<protocol::RansomwareListUpdate>> { return std::nullopt; });
}

MemoryArchive::Result<protocol::SecurityPauseResult> MemoryArchive::report_security_pause(
    const protocol::SecurityPauseReport& report) {
  return serve(answers().report_security_pause, call::ReportSecurityPause{report},
               [](Store&) -> Result<protocol::SecurityPauseResult> {
                 return protocol::SecurityPauseResult{};
               });
}

MemoryArchive::Result<std::optional<protocol::PleskBackupFolder>>
MemoryArchive::plesk_backup_folder() {
  return serve(answers().plesk_backup_folder, call::PleskBackupFolder{},
               [this](Store&) { return SyncApi::plesk_backup_folder(); });
}

MemoryArchive::Result<std::unique_ptr<protocol::SyncApi>> MemoryArchive::plesk_backup() {
  return serve(answers().plesk_backup, call::PleskBackup{},
               [this](Store&) { return SyncApi::plesk_backup(); });
}

MemoryArchive::Result<void> MemoryArchive::device_wipe_done(
    const protocol::WipeDoneReport& report) {
  return serve(answers().device_wipe_done, call::DeviceWipeDone{report},
               [&](Store&) { return SyncApi::device_wipe_done(report); });
}

MemoryArchive::Result<void> MemoryArchive::logout() {
  return serve(answers().logout, call::Logout{}, [](Store&) -> Result<void> { return {}; });
}

}  // namespace corvessa::engine::testing
