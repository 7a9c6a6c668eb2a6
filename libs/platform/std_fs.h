#pragma once

#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/at_path.h"
#include "platform/beneath.h"
#include "platform/local_fs.h"
#include "platform/unique_fd.h"

namespace corvessa::platform {

// LocalFs on a POSIX file system, for one root. Never changed by its
// operations, so one value serves several threads.
//
// Every path is resolved beneath a descriptor of the root opened once, and no
// link is followed in any component below the root: a link above an item
// fails as `kSymlink`. Once the root path no longer leads to the folder
// opened, every operation fails as if the root were missing.
class StdFs final : public LocalFs {
 public:
  // The root must be a folder, or a symbolic link to one. The value has no
  // local-copies area.
  static std::expected<StdFs, FsError> open(
      std::string root, const ResolvePrimitives& resolve = ResolvePrimitives::system());

  // Set by the embedding code before the value is handed to an engine.
  void set_aside_dir(std::string dir) { aside_dir_ = std::move(dir); }

  const std::string& root() const { return root_; }
  const std::optional<std::string>& aside_dir() const { return aside_dir_; }

  // The absolute path of a relative one. Refuses empty components, "." and
  // "..", and components holding "/" or NUL, before any disk access.
  std::expected<std::string, FsError> path(const RelPath& rel) const;

  // An item as a name inside the folder holding it, that folder opened
  // beneath the root; the root itself is "." inside its own folder.
  struct Location {
    AtPath at;
    // ENOENT or ENOTDIR when the folder holding the item is missing; `at.dir`
    // is then -1.
    int missing = 0;
    // The folder holding the item, unless that is the root.
    UniqueFd folder;
  };
  std::expected<Location, FsError> locate(const RelPath& rel) const;

  std::expected<std::vector<DirEntry>, FsError> read_dir(const RelPath& dir) const override;
  std::expected<DirListing, FsError> read_dir_links(const RelPath& dir) const override;
  std::expected<std::optional<FsMeta>, FsError> metadata(const RelPath& item) const override;
  std::expected<std::vector<std::uint8_t>, FsError> read_at(const RelPath& file,
                                                            std::uint64_t offset,
                                                            std::size_t max_len) const override;
  std::expected<void, FsError> create_new(const RelPath& file) const override;
  std::expected<void, FsError> append(const RelPath& file,
                                      std::span<const std::uint8_t> bytes) const override;
  std::expected<void, FsError> start_sync(const RelPath& file, std::uint64_t offset,
                                          std::uint64_t length) const override;
  std::expected<void, FsError> sync_file(const RelPath& file) const override;
  std::expected<void, FsError> sync_volume() const override;
  std::expected<void, FsError> create_dir(const RelPath& dir) const override;
  std::expected<void, FsError> rename_noreplace(const RelPath& from,
                                                const RelPath& to) const override;
  std::expected<void, FsError> rename_noreplace_unflushed(const RelPath& from,
                                                          const RelPath& to) const override;
  void sync_dir(const RelPath& dir) const override;
  std::expected<void, FsError> remove_file(const RelPath& file) const override;
  std::expected<void, FsError> remove_dir(const RelPath& dir) const override;
  std::expected<void, FsError> move_to_trash(const RelPath& item) const override;
  std::expected<void, FsError> set_readonly(const RelPath& file, bool on) const override;
  std::expected<std::string, FsError> move_aside(const RelPath& item) const override;
  std::size_t root_len() const override { return root_.size(); }
  std::string root_display() const override;

 private:
  StdFs(std::string root, UniqueFd root_fd, const struct stat& identity,
        const ResolvePrimitives& resolve)
      : root_(std::move(root)),
        root_fd_(std::make_shared<const UniqueFd>(std::move(root_fd))),
        root_dev_(identity.st_dev),
        root_ino_(identity.st_ino),
        resolve_(&resolve) {}

  // Whether the root path still leads to the folder opened.
  std::expected<bool, FsError> root_is_there() const;
  // The root's descriptor; "non trovato: " + root once the root has gone.
  std::expected<int, FsError> root_dir() const;

  struct Existing {
    Location location;
    struct stat status;
  };
  // The location and status of an item that must be there; a missing one
  // fails with "non trovato: " and the path.
  std::expected<Existing, FsError> existing(const RelPath& rel) const;

  std::string root_;
  std::optional<std::string> aside_dir_;
  // Shared by copies, which serve the same root.
  std::shared_ptr<const UniqueFd> root_fd_;
  dev_t root_dev_;
  ino_t root_ino_;
  const ResolvePrimitives* resolve_;
};

}  // namespace corvessa::platform
