#pragma once

#include <algorithm>
#include <cstddef>
#include <expected>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "engine/exclusions.h"
#include "platform/fs_error.h"
#include "platform/fs_meta.h"
#include "platform/local_fs.h"
#include "platform/relpath.h"
#include "platform/rules.h"
#include "protocol/content_hash.h"

// The picture of a perimeter's local tree taken each cycle, and the hash of
// one local file that refuses a file changing under it.
namespace corvessa::engine::scan {

// The name key of every component of a path: two local paths that the file
// system treats as one item have equal keys.
using PathKey = std::vector<std::string>;

PathKey path_key(const platform::PlatformRules& rules, const platform::RelPath& path);

// Path keys of the folders that selective sync keeps off this computer.
using SkipSet = std::set<PathKey>;

struct LocalItem {
  platform::RelPath path;
  platform::FsMeta meta;

  friend bool operator==(const LocalItem&, const LocalItem&) = default;
};

class LocalScan;

// A forward iterator over the positions of one of the scan's look-ups, whose
// entries `Entry::at` reads.
template <class Entry>
class IndexIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using difference_type = std::ptrdiff_t;
  using value_type = typename Entry::Value;
  using reference = value_type;
  using pointer = void;

  IndexIterator() = default;
  IndexIterator(const LocalScan* scan, std::size_t at) : scan_(scan), at_(at) {}

  value_type operator*() const { return Entry::at(*scan_, at_); }
  IndexIterator& operator++() {
    ++at_;
    return *this;
  }
  IndexIterator operator++(int) {
    IndexIterator before = *this;
    ++at_;
    return before;
  }
  friend bool operator==(const IndexIterator&, const IndexIterator&) = default;

 private:
  const LocalScan* scan_ = nullptr;
  std::size_t at_ = 0;
};

// The scan's items by path, in path order: an ordered map from path to item
// index that refers into the scan and lives no longer than it.
class PathIndex {
  struct Entry {
    using Value = std::pair<const platform::RelPath&, std::size_t>;
    static Value at(const LocalScan& scan, std::size_t position);
  };

 public:
  using const_iterator = IndexIterator<Entry>;
  using iterator = const_iterator;
  using value_type = const_iterator::value_type;

  explicit PathIndex(const LocalScan& scan) : scan_(&scan) {}

  std::size_t size() const;
  const_iterator begin() const { return const_iterator(scan_, 0); }
  const_iterator end() const { return const_iterator(scan_, size()); }
  std::optional<std::size_t> find(const platform::RelPath& path) const;
  // The first path ordered after `path`: what lies below it follows at once.
  const_iterator upper_bound(const platform::RelPath& path) const;
  bool contains(const platform::RelPath& path) const { return find(path).has_value(); }

 private:
  const LocalScan* scan_;
};

// The scan's items by path key, in key order: an ordered map from key to item
// index that refers into the scan and lives no longer than it. When several
// items share a key, it gives the last of them in traversal order.
class KeyIndex {
  struct Entry {
    using Value = std::pair<PathKey, std::size_t>;
    static Value at(const LocalScan& scan, std::size_t position);
  };

 public:
  using const_iterator = IndexIterator<Entry>;
  using iterator = const_iterator;
  using value_type = const_iterator::value_type;

  explicit KeyIndex(const LocalScan& scan) : scan_(&scan) {}

  std::size_t size() const;
  const_iterator begin() const { return const_iterator(scan_, 0); }
  const_iterator end() const { return const_iterator(scan_, size()); }
  std::optional<std::size_t> find(const PathKey& key) const;
  bool contains(const PathKey& key) const { return find(key).has_value(); }

 private:
  const LocalScan* scan_;
};

class LocalScan {
 public:
  // In traversal order; the look-ups below refer to items by their index here.
  std::vector<LocalItem> items;
  // Paths whose content the scan did not see: folders that could not be
  // listed, and symbolic links.
  std::vector<platform::RelPath> unreadable;
  // Symbolic links, which are never synchronised.
  std::vector<platform::RelPath> links;
  // Some folder could not be listed: an item gone from sight may only have
  // moved into it.
  bool folder_unlisted = false;
  // A folder's items in byte order of their names; the root is the empty
  // path. Folders without items have no entry.
  std::map<platform::RelPath, std::vector<std::size_t>> children;

  PathIndex by_path() const { return PathIndex(*this); }
  KeyIndex by_key() const { return KeyIndex(*this); }

  // Whether the path is an unreadable one or lies below one, so that nothing
  // is deleted or fetched again for what the scan could not see.
  bool is_under_unreadable(const platform::RelPath& path) const;

  // Builds the look-ups above from the fields: `scan` does, and so must
  // whoever puts a scan together by hand.
  void index(const platform::PlatformRules& rules);

 private:
  friend class PathIndex;
  friend class KeyIndex;

  // A key with every component after a NUL, which no name holds: such texts
  // order as the component lists do.
  struct KeyedItem {
    std::string key;
    std::size_t index;
  };
  // The first components of a path, hashed.
  struct Prefix {
    std::span<const std::string> parts;
    std::size_t hash;
  };
  // A path hashes as the fold of its components, so that all the prefixes of
  // one path are hashed in a single pass.
  struct PrefixHash {
    using is_transparent = void;
    static std::size_t step(std::size_t hash, std::string_view component);
    std::size_t operator()(const platform::RelPath& path) const;
    std::size_t operator()(const Prefix& prefix) const { return prefix.hash; }
  };
  struct PrefixEqual {
    using is_transparent = void;
    bool operator()(const platform::RelPath& a, const platform::RelPath& b) const { return a == b; }
    bool operator()(const Prefix& a, const platform::RelPath& b) const {
      return std::ranges::equal(a.parts, b.components());
    }
    bool operator()(const platform::RelPath& a, const Prefix& b) const { return (*this)(b, a); }
  };

  // Item indexes in path order: the look-ups hold no copy of a path, which
  // would double what the scan keeps.
  std::vector<std::size_t> path_order_;
  // Empty when every key is its path, as under the Linux rules: the keys
  // then follow `path_order_`.
  std::vector<KeyedItem> key_order_;
  std::unordered_set<platform::RelPath, PrefixHash, PrefixEqual> unreadable_set_;
};

// Walks the tree depth first from the root: a folder's entries are indexed in
// byte order of their names before anything below them, and among sibling
// folders the one with the greatest name is descended into first. Skips the
// staging folder at the root, junk names (but not the temporary move names),
// excluded paths and the skip set. Only a root that cannot be listed fails.
std::expected<LocalScan, platform::FsError> scan(const platform::LocalFs& fs,
                                                 const platform::PlatformRules& rules,
                                                 const Exclusions& exclusions, const SkipSet& skip);

// Why hash_file gave no hash.
class HashError {
 public:
  // Reading the file or its status failed; a missing file is `kNotFound`
  // with an empty message.
  struct Fs {
    platform::FsError error;
    friend bool operator==(const Fs&, const Fs&) = default;
  };
  // The file changed while it was read.
  struct Changed {
    friend bool operator==(const Changed&, const Changed&) = default;
  };

  using Variant = std::variant<Fs, Changed>;

  template <class T>
  requires std::is_constructible_v<Variant, T> HashError(T error) : variant_(std::move(error)) {}

  const Variant& variant() const { return variant_; }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&variant_);
  }

  friend bool operator==(const HashError&, const HashError&) = default;

 private:
  Variant variant_;
};

struct HashedFile {
  protocol::ContentHash hash;
  // Read before hashing.
  platform::FsMeta meta;
};

// The content hash of a file, read in 1 MiB chunks. Refuses a file whose
// kind, size, modification time, inode or read-only flag differ after the
// read, or whose content did not have the size first read.
std::expected<HashedFile, HashError> hash_file(const platform::LocalFs& fs,
                                               const platform::RelPath& file);

}  // namespace corvessa::engine::scan
