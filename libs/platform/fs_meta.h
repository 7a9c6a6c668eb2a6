#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/at_path.h"
#include "platform/fs_error.h"

namespace corvessa::platform {

enum class FsKind : std::uint8_t { kFile, kDir };

// "File", "Dir".
std::string_view display_name(FsKind kind);

struct FsMeta {
  FsKind kind;
  // The file's size; 0 for a folder.
  std::uint64_t size;
  // Nanoseconds since the Unix epoch, negative before 1970, saturating at
  // +-INT64_MAX.
  std::int64_t mtime_ns;
  // Inode number.
  std::uint64_t file_id;
  // None of the write bits 0o222 is set.
  bool readonly;

  friend bool operator==(const FsMeta&, const FsMeta&) = default;
};

struct DirEntry {
  // One component, valid UTF-8.
  std::string name;
  FsMeta meta;

  friend bool operator==(const DirEntry&, const DirEntry&) = default;
};

// lstat of an absolute path (links are not followed). A missing path, and a
// path below something that is not a folder, give none.
std::expected<std::optional<struct stat>, FsError> lmeta(const std::string& path);
// The same for an item inside an open folder; errors name its path.
std::expected<std::optional<struct stat>, FsError> lmeta(const AtPath& item);

// Folders and regular files only; anything else fails with `kOther`.
std::expected<FsMeta, FsError> to_meta(std::string_view path, const struct stat& status);

inline constexpr std::string_view kUnsupportedItem =
    "collegamento simbolico o file speciale non supportato: ";

}  // namespace corvessa::platform
