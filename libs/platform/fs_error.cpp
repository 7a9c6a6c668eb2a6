/*
 * Turns errno values into FsError values and gives errors their text forms. map_io builds the
 * message and takes the kind from io_kind; to_string puts the kind's display name before that
 * message, and the stream operator prints the same text.
 */
#include "platform/fs_error.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

#include "base/utf8.h"

namespace corvessa::platform {
namespace {

// Indexed by the enum's numeric value, so the order must follow FsErrorKind: kLocked is 5 and
// finds "Locked".
constexpr std::string_view kDisplayNames[] = {
    "NotFound",         "AlreadyExists", "NotADirectory", "IsADirectory", "DirNotEmpty", "Locked",
    "PermissionDenied", "InvalidName",   "PathTooLong",   "NoSpace",      "Symlink",     "Other",
};

}  // namespace

std::string_view display_name(FsErrorKind kind) {
  return kDisplayNames[static_cast<std::size_t>(kind)];
}

std::string to_string(const FsError& error) {
  return fmt::format("{}: {}", display_name(error.kind), error.message);
}

std::ostream& operator<<(std::ostream& out, const FsError& error) {
  return out << to_string(error);
}

FsErrorKind io_kind(int error) {
  // Tested first: a name that is too long is never an invalid name.
  if (error == ENAMETOOLONG) return FsErrorKind::kPathTooLong;
  switch (error) {
    case ENOENT:
      return FsErrorKind::kNotFound;
    // A read-only file system counts as a refused permission.
    case EPERM:
    case EACCES:
    case EROFS:
      return FsErrorKind::kPermissionDenied;
    case EEXIST:
      return FsErrorKind::kAlreadyExists;
    case ENOTDIR:
      return FsErrorKind::kNotADirectory;
    case EISDIR:
      return FsErrorKind::kIsADirectory;
    case ENOTEMPTY:
      return FsErrorKind::kDirNotEmpty;
    case ENOSPC:
    case EDQUOT:
      return FsErrorKind::kNoSpace;
    case EBUSY:
    case ETXTBSY:
      return FsErrorKind::kLocked;
    default:
      return FsErrorKind::kOther;
  }
}

FsError map_io(int error, std::string_view path) {
  // strerrordesc_np is never translated, unlike strerror.
  const char* description = strerrordesc_np(error);
  // The description is null for a number glibc does not know, and a std::string cannot be built
  // from null.
  const std::string text =
      description != nullptr ? std::string(description) : fmt::format("Unknown error {}", error);
  // The path may hold any bytes, so it is made valid UTF-8 before it enters the message.
  return FsError{fmt::format("{} (os error {}): {}", text, error, base::utf8::to_valid(path)),
                 io_kind(error)};
}

}  // namespace corvessa::platform
