#include "engine/scan.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <string_view>
#include <utility>

namespace corvessa::engine::scan {
namespace {

using platform::DirEntry;
using platform::DirListing;
using platform::FsError;
using platform::FsErrorKind;
using platform::FsKind;
using platform::FsMeta;
using platform::LocalFs;
using platform::PlatformRules;
using platform::RelPath;

// The executor's own work names inside a root.
constexpr std::string_view kStagingName = ".~sync-staging";
constexpr std::string_view kMovePrefix = ".~sync-mv-";

constexpr std::size_t kHashChunk = 1 << 20;

using PathSlot = std::map<RelPath, std::size_t>::iterator;
using KeySlot = std::map<PathKey, std::size_t>::iterator;

// A folder met but not yet processed, its listing already taken. The folder
// is known by its own entries in the maps, which never move; the root has
// none and is known by end().
struct PendingFolder {
  PathSlot path_slot;
  KeySlot key_slot;
  DirListing listing;
};

class Walker {
 public:
  Walker(const LocalFs& fs, const PlatformRules& rules, const Exclusions& exclusions,
         const SkipSet& skip)
      : fs_(fs), rules_(rules), exclusions_(exclusions), skip_(skip) {}

  std::expected<LocalScan, FsError> run() {
    auto root = fs_.read_dir_links(RelPath());
    if (!root) return std::unexpected(std::move(root.error()));
    pending_.push_back(PendingFolder{out_.by_path.end(), out_.by_key.end(), std::move(*root)});
    // Last in, first out: among sibling folders the greatest name goes first.
    while (!pending_.empty()) {
      PendingFolder folder = std::move(pending_.back());
      pending_.pop_back();
      visit_links(folder);
      visit_entries(folder);
    }
    return std::move(out_);
  }

 private:
  bool is_root(const PendingFolder& folder) const { return folder.path_slot == out_.by_path.end(); }
  const RelPath& path_of(const PendingFolder& folder) const {
    return is_root(folder) ? root_path_ : folder.path_slot->first;
  }
  const PathKey& key_of(const PendingFolder& folder) const {
    return is_root(folder) ? root_key_ : folder.key_slot->first;
  }

  PathKey child_key(const PathKey& folder_key, std::string_view name) const {
    PathKey key;
    key.reserve(folder_key.size() + 1);
    key.insert(key.end(), folder_key.begin(), folder_key.end());
    key.push_back(rules_.name_key(name));
    return key;
  }

  void visit_links(const PendingFolder& folder) {
    for (const std::string& name : folder.listing.links) {
      if (rules_.is_ignored(name)) continue;
      RelPath path = path_of(folder).join(name);
      if (exclusions_.excludes(path, false)) continue;
      if (!skip_.empty() && skip_.contains(child_key(key_of(folder), name))) continue;
      out_.unreadable.push_back(path);
      out_.links.push_back(std::move(path));
    }
  }

  void visit_entries(PendingFolder& folder) {
    std::vector<DirEntry>& entries = folder.listing.entries;
    std::stable_sort(entries.begin(), entries.end(),
                     [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    const RelPath& folder_path = path_of(folder);
    const PathKey& folder_key = key_of(folder);
    std::vector<std::size_t> indexes;
    indexes.reserve(entries.size());
    // Nothing lies below the folder in the maps yet, and its entries come in
    // name order, so each one goes right after the one before (the first
    // right after the folder): with these hints an insertion costs no search.
    // Keys follow the same order under the Linux rules; elsewhere a wrong
    // hint only costs the search.
    PathSlot path_hint = is_root(folder) ? out_.by_path.begin() : std::next(folder.path_slot);
    KeySlot key_hint = is_root(folder) ? out_.by_key.begin() : std::next(folder.key_slot);
    for (const DirEntry& entry : entries) {
      if (is_root(folder) && entry.name == kStagingName) continue;
      // The executor's temporary move names are scanned like any other item.
      if (rules_.is_ignored(entry.name) && !entry.name.starts_with(kMovePrefix)) continue;
      const bool is_dir = entry.meta.kind == FsKind::kDir;
      RelPath path = folder_path.join(entry.name);
      if (exclusions_.excludes(path, is_dir)) continue;
      PathKey key = child_key(folder_key, entry.name);
      if (!skip_.empty() && skip_.contains(key)) continue;

      const std::size_t index = out_.items.size();
      indexes.push_back(index);
      const PathSlot path_slot = out_.by_path.emplace_hint(path_hint, path, index);
      const KeySlot key_slot = out_.by_key.insert_or_assign(key_hint, std::move(key), index);
      path_hint = std::next(path_slot);
      key_hint = std::next(key_slot);
      out_.items.push_back(LocalItem{std::move(path), entry.meta});
      if (is_dir) descend(path_slot, key_slot);
    }
    if (!indexes.empty()) out_.children.emplace(folder_path, std::move(indexes));
  }

  // Lists the folder now; its entries are processed when it comes off the
  // stack.
  void descend(PathSlot path_slot, KeySlot key_slot) {
    auto listing = fs_.read_dir_links(path_slot->first);
    if (!listing) {
      out_.unreadable.push_back(path_slot->first);
      return;
    }
    pending_.push_back(PendingFolder{path_slot, key_slot, std::move(*listing)});
  }

  const RelPath root_path_;
  const PathKey root_key_;
  const LocalFs& fs_;
  const PlatformRules& rules_;
  const Exclusions& exclusions_;
  const SkipSet& skip_;
  LocalScan out_;
  std::vector<PendingFolder> pending_;
};

// The fields that tell whether a file was touched while it was read.
bool same_file(const FsMeta& a, const FsMeta& b) {
  return a.kind == b.kind && a.size == b.size && a.mtime_ns == b.mtime_ns &&
         a.file_id == b.file_id && a.readonly == b.readonly;
}

}  // namespace

PathKey path_key(const PlatformRules& rules, const RelPath& path) {
  PathKey key;
  key.reserve(path.components().size());
  for (const std::string& component : path.components()) key.push_back(rules.name_key(component));
  return key;
}

bool LocalScan::is_under_unreadable(const RelPath& path) const {
  return std::ranges::any_of(unreadable, [&](const RelPath& unseen) {
    return unseen == path || unseen.is_ancestor_of(path);
  });
}

std::expected<LocalScan, FsError> scan(const LocalFs& fs, const PlatformRules& rules,
                                       const Exclusions& exclusions, const SkipSet& skip) {
  return Walker(fs, rules, exclusions, skip).run();
}

std::expected<HashedFile, HashError> hash_file(const LocalFs& fs, const RelPath& file) {
  auto before = fs.metadata(file);
  if (!before) return std::unexpected(HashError::Fs{std::move(before.error())});
  if (!*before) return std::unexpected(HashError::Fs{FsError{"", FsErrorKind::kNotFound}});
  const FsMeta first = **before;

  protocol::ContentHasher hasher;
  std::uint64_t hashed = 0;
  while (true) {
    auto chunk = fs.read_at(file, hashed, kHashChunk);
    if (!chunk) return std::unexpected(HashError::Fs{std::move(chunk.error())});
    hasher.update(*chunk);
    hashed += chunk->size();
    // Past the first size the file has changed whatever comes next, and a
    // file that keeps growing must not keep the read going.
    if (chunk->size() < kHashChunk || hashed > first.size) break;
  }

  auto after = fs.metadata(file);
  if (!after) return std::unexpected(HashError::Fs{std::move(after.error())});
  if (!*after || !same_file(first, **after) || hashed != first.size) {
    return std::unexpected(HashError::Changed{});
  }
  return HashedFile{std::move(hasher).finish(), first};
}

}  // namespace corvessa::engine::scan
