#pragma once

#include <optional>
#include <string>

#include "platform/local_fs.h"

namespace corvessa::platform {

// LocalFs on a POSIX file system, for one root. Never changed by its
// operations, so one value serves several threads.
class StdFs final : public LocalFs {
 public:
  // The root must be a folder, or a symbolic link to one. The value has no
  // local-copies area.
  static std::expected<StdFs, FsError> open(std::string root);

  // Set by the embedding code before the value is handed to an engine.
  void set_aside_dir(std::string dir) { aside_dir_ = std::move(dir); }

  const std::string& root() const { return root_; }
  const std::optional<std::string>& aside_dir() const { return aside_dir_; }

  // The absolute path of a relative one. Refuses empty components, "." and
  // "..", and components holding "/" or NUL, before any disk access.
  std::expected<std::string, FsError> path(const RelPath& rel) const;

  std::expected<std::vector<DirEntry>, FsError> read_dir(const RelPath& dir) const override;
  std::expected<DirListing, FsError> read_dir_links(const RelPath& dir) const override;
  std::expected<std::optional<FsMeta>, FsError> metadata(const RelPath& item) const override;
  std::expected<std::vector<std::uint8_t>, FsError> read_at(const RelPath& file,
                                                            std::uint64_t offset,
                                                            std::size_t max_len) const override;
  std::expected<void, FsError> create_new(const RelPath& file) const override;
  std::expected<void, FsError> append(const RelPath& file,
                                      std::span<const std::uint8_t> bytes) const override;
  std::expected<void, FsError> sync_file(const RelPath& file) const override;
  std::expected<void, FsError> create_dir(const RelPath& dir) const override;
  std::expected<void, FsError> rename_noreplace(const RelPath& from,
                                                const RelPath& to) const override;
  std::expected<void, FsError> remove_file(const RelPath& file) const override;
  std::expected<void, FsError> remove_dir(const RelPath& dir) const override;
  std::expected<void, FsError> move_to_trash(const RelPath& item) const override;
  std::expected<void, FsError> set_readonly(const RelPath& file, bool on) const override;
  std::expected<std::string, FsError> move_aside(const RelPath& item) const override;
  std::size_t root_len() const override { return root_.size(); }
  std::string root_display() const override;

 private:
  explicit StdFs(std::string root) : root_(std::move(root)) {}

  // The status of an item, links not followed; the root's own link is
  // followed, since a root may be a link to a folder.
  std::expected<std::optional<struct stat>, FsError> status(const RelPath& rel,
                                                            const std::string& abs) const;

  struct Existing {
    std::string abs;
    struct stat status;
  };
  // The absolute path and status of an item that must be there; a missing one
  // fails with "non trovato: " and the path.
  std::expected<Existing, FsError> existing(const RelPath& rel) const;

  std::string root_;
  std::optional<std::string> aside_dir_;
};

}  // namespace corvessa::platform
