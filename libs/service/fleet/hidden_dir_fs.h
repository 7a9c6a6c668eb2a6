#pragma once

#include <functional>
#include <memory>

#include "platform/local_fs.h"
#include "platform/rules.h"
#include "platform/std_fs.h"
#include "service/fleet/reserved_names.h"

namespace corvessa::service::fleet {

// The personal engine's view of its root: the special folders registered in
// `reserved` are left out of listings of the root, so they are never
// synchronised as personal files. Every other operation reaches the disk
// unchanged; the registry is read afresh on every listing.
class HiddenDirFs final : public platform::LocalFs {
 public:
  HiddenDirFs(platform::StdFs fs, std::shared_ptr<const platform::PlatformRules> rules,
              std::shared_ptr<const ReservedNames> reserved)
      : fs_(std::move(fs)), rules_(std::move(rules)), reserved_(std::move(reserved)) {}

  std::expected<std::vector<platform::DirEntry>, platform::FsError> read_dir(
      const platform::RelPath& dir) const override;
  std::expected<platform::DirListing, platform::FsError> read_dir_links(
      const platform::RelPath& dir) const override;
  std::expected<std::optional<platform::FsMeta>, platform::FsError> metadata(
      const platform::RelPath& item) const override {
    return fs_.metadata(item);
  }
  std::expected<std::vector<std::uint8_t>, platform::FsError> read_at(
      const platform::RelPath& file, std::uint64_t offset, std::size_t max_len) const override {
    return fs_.read_at(file, offset, max_len);
  }
  std::expected<void, platform::FsError> create_new(const platform::RelPath& file) const override {
    return fs_.create_new(file);
  }
  std::expected<void, platform::FsError> append(
      const platform::RelPath& file, std::span<const std::uint8_t> bytes) const override {
    return fs_.append(file, bytes);
  }
  std::expected<void, platform::FsError> start_sync(const platform::RelPath& file,
                                                    std::uint64_t offset,
                                                    std::uint64_t length) const override {
    return fs_.start_sync(file, offset, length);
  }
  std::expected<void, platform::FsError> sync_file(const platform::RelPath& file) const override {
    return fs_.sync_file(file);
  }
  std::expected<void, platform::FsError> sync_volume() const override { return fs_.sync_volume(); }
  std::expected<void, platform::FsError> create_dir(const platform::RelPath& dir) const override {
    return fs_.create_dir(dir);
  }
  std::expected<void, platform::FsError> rename_noreplace(
      const platform::RelPath& from, const platform::RelPath& to) const override {
    return fs_.rename_noreplace(from, to);
  }
  std::expected<void, platform::FsError> rename_noreplace_unflushed(
      const platform::RelPath& from, const platform::RelPath& to) const override {
    return fs_.rename_noreplace_unflushed(from, to);
  }
  void sync_dir(const platform::RelPath& dir) const override { fs_.sync_dir(dir); }
  std::expected<void, platform::FsError> remove_file(const platform::RelPath& file) const override {
    return fs_.remove_file(file);
  }
  std::expected<void, platform::FsError> remove_dir(const platform::RelPath& dir) const override {
    return fs_.remove_dir(dir);
  }
  std::expected<void, platform::FsError> move_to_trash(
      const platform::RelPath& item) const override {
    return fs_.move_to_trash(item);
  }
  std::expected<void, platform::FsError> set_readonly(const platform::RelPath& file,
                                                      bool on) const override {
    return fs_.set_readonly(file, on);
  }
  std::expected<std::string, platform::FsError> move_aside(
      const platform::RelPath& item) const override {
    return fs_.move_aside(item);
  }
  std::size_t root_len() const override { return fs_.root_len(); }
  std::string root_display() const override { return fs_.root_display(); }

  // Opens the root's path again and, when `accept` takes the folder it now
  // leads to, works there from now on: a disk mounted after the start, or
  // mounted again. Only between cycles, while no transfer uses the view.
  bool follow_root(const std::function<bool(const platform::LocalFs&)>& accept);

 private:
  platform::StdFs fs_;
  std::shared_ptr<const platform::PlatformRules> rules_;
  std::shared_ptr<const ReservedNames> reserved_;
};

}  // namespace corvessa::service::fleet
