#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/local_fs.h"

namespace corvessa::platform::testing {

// What a test makes the disk do under the code it runs, whoever runs it: as
// root too, where permissions deny nothing.
struct FsHooks {
  // Folders that fail to list, as one without read permission does.
  std::set<RelPath> unreadable;
  // Runs after every metadata look-up, before its answer is returned: the
  // place for an edit that lands between two steps of the code under test.
  std::function<void(const RelPath&)> after_metadata;
  // No room left: whatever would take space fails as a full disk does.
  bool disk_full = false;
  // Files whose flush fails, as on a device that lost their writes; a flush
  // of the whole volume then fails too.
  std::set<RelPath> unsyncable;
  // Every flush of the whole volume fails, whoever's writes were lost.
  bool volume_sync_fails = false;
  // Runs inside every flush of the whole volume: the place to let a clock
  // show a slow one.
  std::function<void()> during_volume_sync;
};

// A LocalFs that hands every call to another one, except what its hooks
// change.
class HookedFs final : public LocalFs {
 public:
  HookedFs(std::unique_ptr<LocalFs> inner, std::shared_ptr<const FsHooks> hooks)
      : inner_(std::move(inner)), hooks_(std::move(hooks)) {}

  std::expected<std::vector<DirEntry>, FsError> read_dir(const RelPath& dir) const override {
    if (denied(dir)) return std::unexpected(permission_denied());
    return inner_->read_dir(dir);
  }
  std::expected<DirListing, FsError> read_dir_links(const RelPath& dir) const override {
    if (denied(dir)) return std::unexpected(permission_denied());
    return inner_->read_dir_links(dir);
  }
  std::expected<std::optional<FsMeta>, FsError> metadata(const RelPath& item) const override {
    auto meta = inner_->metadata(item);
    if (hooks_->after_metadata) hooks_->after_metadata(item);
    return meta;
  }
  std::expected<std::vector<std::uint8_t>, FsError> read_at(const RelPath& file,
                                                            std::uint64_t offset,
                                                            std::size_t max_len) const override {
    return inner_->read_at(file, offset, max_len);
  }
  std::expected<void, FsError> create_new(const RelPath& file) const override {
    if (hooks_->disk_full) return std::unexpected(no_space());
    return inner_->create_new(file);
  }
  std::expected<void, FsError> append(const RelPath& file,
                                      std::span<const std::uint8_t> bytes) const override {
    if (hooks_->disk_full) return std::unexpected(no_space());
    return inner_->append(file, bytes);
  }
  std::expected<void, FsError> start_sync(const RelPath& file, std::uint64_t offset,
                                          std::uint64_t length) const override {
    return inner_->start_sync(file, offset, length);
  }
  std::expected<void, FsError> sync_file(const RelPath& file) const override {
    if (hooks_->unsyncable.contains(file)) return std::unexpected(io_error());
    return inner_->sync_file(file);
  }
  std::expected<void, FsError> sync_volume() const override {
    if (hooks_->during_volume_sync) hooks_->during_volume_sync();
    if (hooks_->volume_sync_fails || !hooks_->unsyncable.empty()) {
      return std::unexpected(io_error());
    }
    return inner_->sync_volume();
  }
  std::expected<void, FsError> create_dir(const RelPath& dir) const override {
    if (hooks_->disk_full) return std::unexpected(no_space());
    return inner_->create_dir(dir);
  }
  std::expected<void, FsError> rename_noreplace(const RelPath& from,
                                                const RelPath& to) const override {
    return inner_->rename_noreplace(from, to);
  }
  std::expected<void, FsError> rename_noreplace_unflushed(const RelPath& from,
                                                          const RelPath& to) const override {
    return inner_->rename_noreplace_unflushed(from, to);
  }
  void sync_dir(const RelPath& dir) const override { inner_->sync_dir(dir); }
  std::expected<void, FsError> remove_file(const RelPath& file) const override {
    return inner_->remove_file(file);
  }
  std::expected<void, FsError> remove_dir(const RelPath& dir) const override {
    return inner_->remove_dir(dir);
  }
  std::expected<void, FsError> move_to_trash(const RelPath& item) const override {
    return inner_->move_to_trash(item);
  }
  std::expected<void, FsError> set_readonly(const RelPath& file, bool on) const override {
    return inner_->set_readonly(file, on);
  }
  std::expected<std::string, FsError> move_aside(const RelPath& item) const override {
    return inner_->move_aside(item);
  }
  std::size_t root_len() const override { return inner_->root_len(); }
  std::string root_display() const override { return inner_->root_display(); }

 private:
  bool denied(const RelPath& dir) const { return hooks_->unreadable.contains(dir); }
  static FsError permission_denied() {
    return FsError{"permesso negato", FsErrorKind::kPermissionDenied};
  }
  static FsError io_error() { return FsError{"errore di scrittura", FsErrorKind::kOther}; }
  static FsError no_space() { return FsError{"disco pieno", FsErrorKind::kNoSpace}; }

  std::unique_ptr<LocalFs> inner_;
  std::shared_ptr<const FsHooks> hooks_;
};

}  // namespace corvessa::platform::testing
