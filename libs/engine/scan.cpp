/*
 * Reads a local folder tree into a flat list of items, gives look-ups over it by path and by name
 * key, and hashes single files. `scan` runs a `Walker`, which lists folders from a stack and
 * records items, the children of each folder and the paths it could not read, and then calls
 * `index` to build the sorted orders. `PathIndex` and `KeyIndex` hold no data of their own: they
 * search those orders inside the scan, so they need it indexed and still alive. `hash_file` stands
 * apart and detects a file that changes while it is read.
 */
#include "engine/scan.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <numeric>
#include <string_view>
#include <utility>

#include "engine/work_names.h"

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

// One mebibyte, 1048576 bytes. A chunk shorter than this is taken as the end of the file.
constexpr std::size_t kHashChunk = 1 << 20;

// The largest index value, which no real item can reach.
constexpr std::size_t kRoot = static_cast<std::size_t>(-1);

// A folder met but not yet processed, its listing already taken. The folder
// is known by its item index; the root has none.
struct PendingFolder {
  std::size_t item;
  // Only while a skip set is to be matched.
  PathKey key;
  DirListing listing;
};

// Serves for one `run`, which moves the result out. Items are only ever appended, so their indexes
// stay good during the walk, while references to them may not.
class Walker {
 public:
  Walker(const LocalFs& fs, const PlatformRules& rules, const Exclusions& exclusions,
         const SkipSet& skip)
      : fs_(fs), rules_(rules), exclusions_(exclusions), skip_(skip) {}

  std::expected<LocalScan, FsError> run() {
    // An unreadable root fails the whole scan; an unreadable folder below it is only recorded.
    auto root = fs_.read_dir_links(RelPath());
    if (!root) return std::unexpected(std::move(root.error()));
    pending_.push_back(PendingFolder{kRoot, {}, std::move(*root)});
    // Last in, first out: among sibling folders the greatest name goes first.
    while (!pending_.empty()) {
      // Taken off the stack before the visit, because `descend` pushes onto it and could move the
      // element being read.
      PendingFolder folder = std::move(pending_.back());
      pending_.pop_back();
      visit_links(folder);
      visit_entries(folder);
    }
    return std::move(out_);
  }

 private:
  const RelPath& path_of(const PendingFolder& folder) const {
    return folder.item == kRoot ? root_path_ : out_.items[folder.item].path;
  }

  bool skipped(const PathKey& folder_key, std::string_view name) const {
    // With nothing to skip, keys are neither built here nor stored in pending folders.
    if (skip_.empty()) return false;
    return skip_.contains(child_key(folder_key, name));
  }

  PathKey child_key(const PathKey& folder_key, std::string_view name) const {
    PathKey key;
    key.reserve(folder_key.size() + 1);
    key.insert(key.end(), folder_key.begin(), folder_key.end());
    key.push_back(rules_.name_key(name));
    return key;
  }

  // Links are not followed. Each one that passes the filters is listed both as a link and as
  // unreadable, so what lies behind it counts as unknown.
  void visit_links(const PendingFolder& folder) {
    for (const std::string& name : folder.listing.links) {
      if (rules_.is_ignored(name)) continue;
      RelPath path = path_of(folder).join(name);
      if (exclusions_.excludes(path, false)) continue;
      if (skipped(folder.key, name)) continue;
      out_.unreadable.push_back(path);
      out_.links.push_back(std::move(path));
    }
  }

  void visit_entries(PendingFolder& folder) {
    std::vector<DirEntry>& entries = folder.listing.entries;
    // `index` later walks the lists of children without comparing names, so they must already be
    // in order here.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    const bool at_root = folder.item == kRoot;
    std::vector<std::size_t> indexes;
    indexes.reserve(entries.size());
    for (const DirEntry& entry : entries) {
      // Only the root's own entry of this name is left out; deeper down the same name is scanned.
      if (at_root && entry.name == kStagingName) continue;
      // The executor's temporary move names are scanned like any other item.
      if (rules_.is_ignored(entry.name) && !entry.name.starts_with(kMovePrefix)) continue;
      const bool is_dir = entry.meta.kind == FsKind::kDir;
      // `path_of` refers into the items, which the push below may move.
      RelPath path = path_of(folder).join(entry.name);
      if (exclusions_.excludes(path, is_dir)) continue;
      if (skipped(folder.key, entry.name)) continue;

      // Siblings get consecutive indexes, since `descend` lists a folder without visiting it. With
      // folders a and b and a file c in the root, these are items 0, 1 and 2; the contents of b
      // follow from 3, and those of a come after them.
      const std::size_t index = out_.items.size();
      indexes.push_back(index);
      out_.items.push_back(LocalItem{std::move(path), entry.meta});
      if (is_dir) descend(folder, index);
    }
    // A folder with no items kept has no list at all, so a look-up must allow for its absence.
    if (!indexes.empty()) out_.children.emplace(path_of(folder), std::move(indexes));
  }

  // Lists the folder now; its entries are processed when it comes off the
  // stack.
  void descend(const PendingFolder& parent, std::size_t item) {
    // The reference holds because nothing is added to the items in this method.
    const RelPath& path = out_.items[item].path;
    auto listing = fs_.read_dir_links(path);
    if (!listing) {
      // The folder itself stays an item, though its contents are unknown.
      out_.unreadable.push_back(path);
      out_.folder_unlisted = true;
      return;
    }
    PathKey key;
    if (!skip_.empty()) key = child_key(parent.key, path.components().back());
    pending_.push_back(PendingFolder{item, std::move(key), std::move(*listing)});
  }

  const RelPath root_path_;
  const LocalFs& fs_;
  const PlatformRules& rules_;
  const Exclusions& exclusions_;
  const SkipSet& skip_;
  LocalScan out_;
  std::vector<PendingFolder> pending_;
};

// Every component after a NUL: such texts order as the component lists do.
std::string joined_key(const PathKey& key) {
  // The parts a and b become NUL a NUL b. NUL sorts before any other character, so this comes
  // ahead of a single part "a!", just as the lists do; a component must not contain NUL itself.
  std::string out;
  for (const std::string& component : key) {
    out.push_back('\0');
    out += component;
  }
  return out;
}

// Undoes `joined_key`. From NUL a NUL b it drops the first NUL, takes a up to the next one, then
// does the same for b; an empty text gives the empty key.
PathKey split_key(std::string_view joined) {
  PathKey key;
  while (!joined.empty()) {
    joined.remove_prefix(1);
    const std::size_t next = joined.find('\0');
    key.emplace_back(joined.substr(0, next));
    joined.remove_prefix(next == std::string_view::npos ? joined.size() : next);
  }
  return key;
}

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

// The hash so far is mixed into each step, so the order of components matters. Ancestors can be
// hashed one after another without starting again.
std::size_t LocalScan::PrefixHash::step(std::size_t hash, std::string_view component) {
  return hash ^ (std::hash<std::string_view>()(component) + 0x9e3779b97f4a7c15 + (hash << 6) +
                 (hash >> 2));
}

std::size_t LocalScan::PrefixHash::operator()(const RelPath& path) const {
  // Must start from zero and go through `step`, as `is_under_unreadable` does; with different
  // hashes for the same path its look-ups would miss.
  std::size_t hash = 0;
  for (const std::string& component : path.components()) hash = step(hash, component);
  return hash;
}

// One look-up per ancestor: the planner asks for every item, so the cost must
// not grow with the number of unreadable paths.
bool LocalScan::is_under_unreadable(const RelPath& path) const {
  if (unreadable_set_.empty()) return false;
  const std::span<const std::string> parts = path.components();
  std::size_t hash = 0;
  for (std::size_t depth = 0;; ++depth) {
    // For a/b this tries the root, then a, then a/b itself, so an unreadable path counts as lying
    // under itself.
    if (unreadable_set_.contains(Prefix{parts.first(depth), hash})) return true;
    if (depth == parts.size()) return false;
    hash = PrefixHash::step(hash, parts[depth]);
  }
}

// Builds everything the look-ups read, so it must run again after a change to the items, the
// children or the unreadable paths.
void LocalScan::index(const PlatformRules& rules) {
  unreadable_set_ = {unreadable.begin(), unreadable.end()};

  // A folder's items come right after it in path order, each followed by what
  // lies below it: a walk of `children` gives the order without comparing.
  path_order_.clear();
  path_order_.reserve(items.size());
  std::vector<std::pair<const std::vector<std::size_t>*, std::size_t>> walk;
  if (auto top = children.find(RelPath()); top != children.end())
    walk.emplace_back(&top->second, 0);
  while (!walk.empty()) {
    // Both names refer into the top of the stack. `next` is advanced before a folder is pushed,
    // since the push may move them.
    auto& [siblings, next] = walk.back();
    if (next == siblings->size()) {
      walk.pop_back();
      continue;
    }
    const std::size_t item = (*siblings)[next++];
    path_order_.push_back(item);
    if (items[item].meta.kind != FsKind::kDir) continue;
    if (auto below = children.find(items[item].path); below != children.end()) {
      walk.emplace_back(&below->second, 0);
    }
  }
  // Items put together without their folders' lists are sorted the slow way.
  if (path_order_.size() != items.size()) {
    path_order_.resize(items.size());
    std::iota(path_order_.begin(), path_order_.end(), std::size_t{0});
    std::ranges::sort(path_order_,
                      [&](std::size_t a, std::size_t b) { return items[a].path < items[b].path; });
  }

  // Every component of a path is some item's last one.
  const bool keys_are_paths = std::ranges::all_of(items, [&](const LocalItem& item) {
    // Relies on no item having the empty path of the root.
    const std::string& name = item.path.components().back();
    return rules.name_key(name) == name;
  });
  key_order_.clear();
  // An empty key order tells `KeyIndex` to search the path order instead, which saves a second
  // copy of all the names.
  if (keys_are_paths) return;
  key_order_.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    key_order_.push_back(KeyedItem{joined_key(path_key(rules, items[i].path)), i});
  }
  // Of the items that share a key, the last in traversal order keeps it.
  std::ranges::sort(key_order_, [](const KeyedItem& a, const KeyedItem& b) {
    return a.key != b.key ? a.key < b.key : a.index > b.index;
  });
  // Keeps the first of each run of equal keys. If items 2 and 5 share a key, the sort puts 5 ahead
  // and 2 is dropped.
  const auto repeats = std::ranges::unique(
      key_order_, [](const KeyedItem& a, const KeyedItem& b) { return a.key == b.key; });
  key_order_.erase(repeats.begin(), repeats.end());
}

// `position` counts in path order; the second value returned is the index into the items.
PathIndex::Entry::Value PathIndex::Entry::at(const LocalScan& scan, std::size_t position) {
  const std::size_t item = scan.path_order_[position];
  return {scan.items[item].path, item};
}

std::size_t PathIndex::size() const { return scan_->path_order_.size(); }

std::optional<std::size_t> PathIndex::find(const RelPath& path) const {
  const std::vector<std::size_t>& order = scan_->path_order_;
  const std::vector<LocalItem>& items = scan_->items;
  const auto at = std::ranges::lower_bound(
      order, path, std::less<>(), [&](std::size_t i) -> const RelPath& { return items[i].path; });
  // The lower bound is the first path not less than the one sought, so it still has to be
  // compared.
  if (at == order.end() || items[*at].path != path) return std::nullopt;
  return *at;
}

// Gives the first position whose path is greater, or the end. For a folder, that is where the
// items below it begin, if it has any.
PathIndex::const_iterator PathIndex::upper_bound(const RelPath& path) const {
  const std::vector<std::size_t>& order = scan_->path_order_;
  const std::vector<LocalItem>& items = scan_->items;
  const auto at = std::ranges::upper_bound(
      order, path, std::less<>(), [&](std::size_t i) -> const RelPath& { return items[i].path; });
  return const_iterator(scan_, static_cast<std::size_t>(at - order.begin()));
}

KeyIndex::Entry::Value KeyIndex::Entry::at(const LocalScan& scan, std::size_t position) {
  if (scan.key_order_.empty()) {
    const std::size_t item = scan.path_order_[position];
    return {scan.items[item].path.components(), item};
  }
  const auto& keyed = scan.key_order_[position];
  return {split_key(keyed.key), keyed.index};
}

// Smaller than the number of items when several of them share a key.
std::size_t KeyIndex::size() const {
  return scan_->key_order_.empty() ? scan_->path_order_.size() : scan_->key_order_.size();
}

std::optional<std::size_t> KeyIndex::find(const PathKey& key) const {
  if (scan_->key_order_.empty()) {
    // Here keys and paths are the same, so the component lists are compared directly. This needs
    // paths to be ordered as their component lists are.
    const std::vector<std::size_t>& order = scan_->path_order_;
    const std::vector<LocalItem>& items = scan_->items;
    const auto at = std::ranges::lower_bound(
        order, key, std::ranges::lexicographical_compare,
        [&](std::size_t i) -> const PathKey& { return items[i].path.components(); });
    if (at == order.end() || items[*at].path.components() != key) return std::nullopt;
    return *at;
  }
  const std::vector<LocalScan::KeyedItem>& order = scan_->key_order_;
  const std::string joined = joined_key(key);
  const auto at =
      std::ranges::lower_bound(order, joined, std::less<>(),
                               [](const auto& keyed) -> const std::string& { return keyed.key; });
  if (at == order.end() || at->key != joined) return std::nullopt;
  return at->index;
}

std::expected<LocalScan, FsError> scan(const LocalFs& fs, const PlatformRules& rules,
                                       const Exclusions& exclusions, const SkipSet& skip) {
  auto walked = Walker(fs, rules, exclusions, skip).run();
  if (walked) walked->index(rules);
  return walked;
}

// Metadata is taken before and after the read, and the hash is given only if both agree and
// exactly that many bytes were read.
std::expected<HashedFile, HashError> hash_file(const LocalFs& fs, const RelPath& file) {
  auto before = fs.metadata(file);
  if (!before) return std::unexpected(HashError::Fs{std::move(before.error())});
  // Missing at the start is a file system error; missing after the read is reported below as a
  // change.
  if (!*before) return std::unexpected(HashError::Fs{FsError{"", FsErrorKind::kNotFound}});
  const FsMeta first = **before;

  protocol::ContentHasher hasher;
  std::uint64_t hashed = 0;
  while (true) {
    // A file of exactly one chunk needs a second read: the first is full and reaches the size, and
    // only an empty one then shows that nothing was added.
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
