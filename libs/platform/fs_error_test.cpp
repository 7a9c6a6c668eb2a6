/*
 * Pins down how errno values become kinds and messages, and how kinds are numbered and named. The
 * expected texts are written out in full, so a change in wording, numbering or name order shows up
 * as a failure. One test switches the process locale and restores it before checking its results.
 */
#include "platform/fs_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <string>

#include "base/json/to_value.h"
#include "base/json/write.h"

namespace corvessa::platform {
namespace {

TEST(IoKindTest, ClassifiesErrnoValues) {
  // ELOOP gives kOther, not kSymlink, which is kept for callers that refuse a link themselves. The
  // last two rows, 0 and 100000, cover "no error" and a number the system does not define.
  const struct {
    int error;
    FsErrorKind kind;
  } cases[] = {
      {ENAMETOOLONG, FsErrorKind::kPathTooLong},
      {ENOENT, FsErrorKind::kNotFound},
      {EPERM, FsErrorKind::kPermissionDenied},
      {EACCES, FsErrorKind::kPermissionDenied},
      {EROFS, FsErrorKind::kPermissionDenied},
      {EEXIST, FsErrorKind::kAlreadyExists},
      {ENOTDIR, FsErrorKind::kNotADirectory},
      {EISDIR, FsErrorKind::kIsADirectory},
      {ENOTEMPTY, FsErrorKind::kDirNotEmpty},
      {ENOSPC, FsErrorKind::kNoSpace},
      {EDQUOT, FsErrorKind::kNoSpace},
      {EBUSY, FsErrorKind::kLocked},
      {ETXTBSY, FsErrorKind::kLocked},
      {ELOOP, FsErrorKind::kOther},
      {EXDEV, FsErrorKind::kOther},
      {EFBIG, FsErrorKind::kOther},
      {EMLINK, FsErrorKind::kOther},
      {EINVAL, FsErrorKind::kOther},
      {EAGAIN, FsErrorKind::kOther},
      {EIO, FsErrorKind::kOther},
      {EINTR, FsErrorKind::kOther},
      {0, FsErrorKind::kOther},
      {100000, FsErrorKind::kOther},
  };
  for (const auto& c : cases) EXPECT_EQ(io_kind(c.error), c.kind) << c.error;
}

TEST(MapIoTest, MessageIsSystemTextNumberAndPath) {
  const FsError error = map_io(EACCES, "/home/u/a b");
  EXPECT_EQ(error.kind, FsErrorKind::kPermissionDenied);
  EXPECT_EQ(error.message, "Permission denied (os error 13): /home/u/a b");
  EXPECT_EQ(map_io(ENAMETOOLONG, "/x").message, "File name too long (os error 36): /x");
}

TEST(MapIoTest, TextDoesNotFollowTheProcessLocale) {
  const std::string before = map_io(ENOENT, "/x").message;
  // The returned pointer may be overwritten by the next setlocale call, so the name is copied into
  // a string first.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  // The Italian locale may not be installed, so C.UTF-8 is accepted in its place. If neither can
  // be set, the locale is unchanged and the test can stop without restoring it.
  ASSERT_TRUE(std::setlocale(LC_ALL, "it_IT.UTF-8") != nullptr ||
              std::setlocale(LC_ALL, "C.UTF-8") != nullptr);
  const std::string during = map_io(ENOENT, "/x").message;
  // Restored before the checks, so that a failure among them cannot leave the changed locale to
  // later tests.
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(during, before);
  EXPECT_EQ(during, "No such file or directory (os error 2): /x");
}

TEST(MapIoTest, UnknownNumbersAndBadPathsStillGiveText) {
  // The number appears twice because the fallback text contains it and the "(os error n)" suffix
  // adds it again.
  EXPECT_EQ(map_io(100000, "/x").message, "Unknown error 100000 (os error 100000): /x");
  // Messages are texts: bytes that are not UTF-8 become U+FFFD.
  EXPECT_EQ(map_io(ENOENT, "/\xFF").message,
            "No such file or directory (os error 2): /\xEF\xBF\xBD");
}

TEST(FsErrorTest, DisplayFormIsKindNameThenMessage) {
  EXPECT_EQ(to_string(FsError{"non trovato: /r/a", FsErrorKind::kNotFound}),
            "NotFound: non trovato: /r/a");
  EXPECT_EQ(to_string(FsError{"x", FsErrorKind::kDirNotEmpty}), "DirNotEmpty: x");
}

TEST(FsErrorTest, KindsHaveTheirNamesInOrder) {
  // Three separate lists must agree with the enum's order: its numbers, the JSON names and the
  // display names. Swapping two entries in one of them breaks a row here.
  const struct {
    FsErrorKind kind;
    int number;
    std::string_view json;
    std::string_view display;
  } cases[] = {
      {FsErrorKind::kNotFound, 0, "not_found", "NotFound"},
      {FsErrorKind::kAlreadyExists, 1, "already_exists", "AlreadyExists"},
      {FsErrorKind::kNotADirectory, 2, "not_a_directory", "NotADirectory"},
      {FsErrorKind::kIsADirectory, 3, "is_a_directory", "IsADirectory"},
      {FsErrorKind::kDirNotEmpty, 4, "dir_not_empty", "DirNotEmpty"},
      {FsErrorKind::kLocked, 5, "locked", "Locked"},
      {FsErrorKind::kPermissionDenied, 6, "permission_denied", "PermissionDenied"},
      {FsErrorKind::kInvalidName, 7, "invalid_name", "InvalidName"},
      {FsErrorKind::kPathTooLong, 8, "path_too_long", "PathTooLong"},
      {FsErrorKind::kNoSpace, 9, "no_space", "NoSpace"},
      {FsErrorKind::kSymlink, 10, "symlink", "Symlink"},
      {FsErrorKind::kOther, 11, "other", "Other"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<int>(c.kind), c.number);
    // The JSON form is a bare string, hence the added quotes.
    EXPECT_EQ(base::json::write_compact(base::json::to_value(c.kind)),
              "\"" + std::string(c.json) + "\"");
    EXPECT_EQ(display_name(c.kind), c.display);
  }
}

}  // namespace
}  // namespace corvessa::platform
