#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/fs_error.h"
#include "platform/fs_meta.h"
#include "platform/relpath.h"

namespace corvessa::platform {

struct DirListing {
  // Folders and regular files.
  std::vector<DirEntry> entries;
  // Names of the symbolic links, which are never synchronised.
  std::vector<std::string> links;
};

// Every local operation of the engine on one synchronised root. Paths are
// relative to the root; the root is the empty path. Implementations hold no
// mutable state and are called from several threads at once. The order of the
// operations is part of the contract with every implementation.
class LocalFs {
 public:
  virtual ~LocalFs() = default;

  virtual std::expected<std::vector<DirEntry>, FsError> read_dir(const RelPath& dir) const = 0;
  virtual std::expected<DirListing, FsError> read_dir_links(const RelPath& dir) const = 0;
  // None when nothing is there.
  virtual std::expected<std::optional<FsMeta>, FsError> metadata(const RelPath& item) const = 0;
  // Up to `max_len` bytes from `offset`; shorter only at the end of the file.
  virtual std::expected<std::vector<std::uint8_t>, FsError> read_at(const RelPath& file,
                                                                    std::uint64_t offset,
                                                                    std::size_t max_len) const = 0;
  // An empty file; fails when anything, even a dangling link, is there.
  virtual std::expected<void, FsError> create_new(const RelPath& file) const = 0;
  // Writes at the end of an existing file, without flushing it.
  virtual std::expected<void, FsError> append(const RelPath& file,
                                              std::span<const std::uint8_t> bytes) const = 0;
  // Starts writing the bytes [offset, offset + length) of a file to the disk
  // without waiting for them, so that a later `sync_file` has less left to
  // do. Only `sync_file` makes them durable.
  virtual std::expected<void, FsError> start_sync(const RelPath& file, std::uint64_t offset,
                                                  std::uint64_t length) const = 0;
  virtual std::expected<void, FsError> sync_file(const RelPath& file) const = 0;
  // Flushes everything written so far to the file system holding the root,
  // other programs' writes included: one call makes many files durable, and
  // takes as long as all that is pending there. A failure may belong to any
  // file on it.
  virtual std::expected<void, FsError> sync_volume() const = 0;
  virtual std::expected<void, FsError> create_dir(const RelPath& dir) const = 0;
  // Never replaces an item at `to`, except another spelling of `from` itself.
  virtual std::expected<void, FsError> rename_noreplace(const RelPath& from,
                                                        const RelPath& to) const = 0;
  // The same rename with its folders not flushed: it survives a power cut
  // only once `sync_dir` of both parents, or `sync_volume`, has returned, so
  // that many renames can share one flush.
  virtual std::expected<void, FsError> rename_noreplace_unflushed(const RelPath& from,
                                                                  const RelPath& to) const = 0;
  // Flushes a folder's entries to the device; failures are ignored, as the
  // flushes of a rename's folders are.
  virtual void sync_dir(const RelPath& dir) const = 0;
  virtual std::expected<void, FsError> remove_file(const RelPath& file) const = 0;
  // Only an empty folder.
  virtual std::expected<void, FsError> remove_dir(const RelPath& dir) const = 0;
  virtual std::expected<void, FsError> move_to_trash(const RelPath& item) const = 0;
  virtual std::expected<void, FsError> set_readonly(const RelPath& file, bool on) const = 0;
  // Moves the item into the local-copies area; gives its new absolute path.
  virtual std::expected<std::string, FsError> move_aside(const RelPath& item) const = 0;
  // Byte length of the root path, for measuring full paths.
  virtual std::size_t root_len() const = 0;
  virtual std::string root_display() const = 0;
};

}  // namespace corvessa::platform
