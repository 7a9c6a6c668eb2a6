#pragma once

#include <cstddef>
#include <expected>
#include <map>
#include <set>
#include <string>
#include <type_traits>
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

struct LocalScan {
  // In traversal order; the maps below refer to items by their index here.
  std::vector<LocalItem> items;
  // Paths whose content the scan did not see: folders that could not be
  // listed, and symbolic links.
  std::vector<platform::RelPath> unreadable;
  // Symbolic links, which are never synchronised.
  std::vector<platform::RelPath> links;
  std::map<platform::RelPath, std::size_t> by_path;
  // When several items share a key, the last of them in traversal order.
  std::map<PathKey, std::size_t> by_key;
  // A folder's items in byte order of their names; the root is the empty
  // path. Folders without items have no entry.
  std::map<platform::RelPath, std::vector<std::size_t>> children;

  // Whether the path is an unreadable one or lies below one, so that nothing
  // is deleted or fetched again for what the scan could not see.
  bool is_under_unreadable(const platform::RelPath& path) const;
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
