#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "base/json/enum.h"

namespace corvessa::platform {

// The numbering is part of the contract: it is used everywhere a kind is stored.
enum class FsErrorKind : std::uint8_t {
  kNotFound,
  kAlreadyExists,
  kNotADirectory,
  kIsADirectory,
  kDirNotEmpty,
  kLocked,
  kPermissionDenied,
  kInvalidName,
  kPathTooLong,
  kNoSpace,
  kSymlink,
  kOther,
};

// "NotFound", "AlreadyExists", ...
std::string_view display_name(FsErrorKind kind);

// A failed local file-system operation: the Italian text of the operation
// that refused, or the system's description of the error, then the path.
struct FsError {
  std::string message;
  FsErrorKind kind;

  friend bool operator==(const FsError&, const FsError&) = default;
};

// Display form: the kind's display name, ": ", the message.
std::string to_string(const FsError& error);
std::ostream& operator<<(std::ostream& out, const FsError& error);

// Classifies an errno value. No system error is ever `kSymlink`: that kind is
// for callers that refuse a link themselves.
FsErrorKind io_kind(int error);

// An errno value and the absolute path that failed: "<system text> (os error
// <n>): <path>". The system text is glibc's English one whatever the locale.
FsError map_io(int error, std::string_view path);

}  // namespace corvessa::platform

// The UI receives a kind as its bare snake_case string; it is never read back.
template <>
struct corvessa::base::json::EnumTraits<corvessa::platform::FsErrorKind> {
  static constexpr std::array<std::string_view, 12> names{
      "not_found",     "already_exists", "not_a_directory",   "is_a_directory",
      "dir_not_empty", "locked",         "permission_denied", "invalid_name",
      "path_too_long", "no_space",       "symlink",           "other",
  };
};
