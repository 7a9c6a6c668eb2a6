#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/at_path.h"
#include "platform/fs_error.h"
#include "platform/relpath.h"

namespace corvessa::platform {

class StdFs;

enum class KernelRenameStatus { kDone, kUnsupported, kFailed };

struct KernelRenameOutcome {
  KernelRenameStatus status;
  // The errno value when `status` is kFailed.
  int error = 0;
};

// One renameat2 with RENAME_NOREPLACE. EOPNOTSUPP, ENOSYS and EINVAL (and a
// name holding NUL) mean that the kernel or file system lacks the flag.
KernelRenameOutcome kernel_rename_noreplace(const AtPath& from, const AtPath& to);

// The steps of a rename without overwrite whose outcomes the file system
// decides. Tests override them to reach the fallbacks and the respelling case,
// which common Linux file systems never produce.
class RenamePrimitives {
 public:
  virtual ~RenamePrimitives() = default;

  virtual KernelRenameOutcome kernel_rename(const AtPath& from, const AtPath& to) const;
  // 0 or the errno value.
  virtual int link(const AtPath& from, const AtPath& to) const;
  virtual int unlink(const AtPath& item) const;
  virtual bool same_item_other_name(const AtPath& from, const AtPath& to) const;

  static const RenamePrimitives& system();
};

// True when `to` reaches `from` only through the file system's case or
// Unicode folding: one folder, one inode, and no entry of its own named `to`.
bool same_item_other_name(const AtPath& from, const AtPath& to);

// For a kernel without the no-replace flag: a writable regular file moves by
// hard link and unlink (atomic against a destination appearing), anything
// else by check-then-rename.
std::expected<void, FsError> fallback_rename_noreplace(
    const AtPath& from, const AtPath& to, bool writable_file,
    const RenamePrimitives& primitives = RenamePrimitives::system());

// Flushes the entries of an open folder to the device; failures are ignored.
void sync_dir(int dir);

enum class FlushFolders { kYes, kNo };

// The whole rename of StdFs::rename_noreplace on the given primitives; with
// kNo the folders are left for the caller to flush.
std::expected<void, FsError> rename_noreplace_with(const StdFs& fs, const RelPath& from,
                                                   const RelPath& to,
                                                   const RenamePrimitives& primitives,
                                                   FlushFolders flush = FlushFolders::kYes);

inline constexpr std::string_view kDestinationExists = "la destinazione esiste: ";

}  // namespace corvessa::platform
