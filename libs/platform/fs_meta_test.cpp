/*
 * Covers to_meta with hand-made status values, which allow types, modes and times that would be
 * hard to produce on disk, and lmeta with real files in a temporary folder. The last test joins
 * the two, reading a real time before 1970 back through both.
 */
#include "platform/fs_meta.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>
#include <string>

#include "platform/testing/temp_dir.h"

namespace corvessa::platform {
namespace {

using testing::TempDir;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Fields not set here stay zero, so the modification time is the epoch unless a test changes it.
struct stat status_of(mode_t mode, off_t size = 0) {
  struct stat status {};
  status.st_mode = mode;
  status.st_size = size;
  status.st_ino = 4242;
  return status;
}

TEST(ToMetaTest, FoldersAndFilesOnly) {
  // The 4096 stands for the size a folder's own status carries; to_meta must report 0 instead.
  const auto dir = to_meta("/r/d", status_of(S_IFDIR | 0755, 4096));
  ASSERT_TRUE(dir.has_value());
  EXPECT_EQ(dir->kind, FsKind::kDir);
  EXPECT_EQ(dir->size, 0u);
  EXPECT_EQ(dir->file_id, 4242u);

  const auto file = to_meta("/r/f", status_of(S_IFREG | 0644, 123));
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->kind, FsKind::kFile);
  EXPECT_EQ(file->size, 123u);

  for (const mode_t type : {S_IFLNK, S_IFIFO, S_IFSOCK, S_IFCHR, S_IFBLK}) {
    const auto other = to_meta("/r/x", status_of(type | 0777));
    ASSERT_FALSE(other.has_value());
    EXPECT_EQ(other.error(), (FsError{"collegamento simbolico o file speciale non supportato: /r/x",
                                      FsErrorKind::kOther}));
  }
}

TEST(ToMetaTest, ReadonlyMeansNoWriteBitAtAll) {
  // One write bit for the owner, the group or others is enough to make an item not read-only: 0464
  // has only the group's, 0446 only that of others.
  const struct {
    mode_t mode;
    bool readonly;
  } cases[] = {{0444, true},  {0555, true},  {0, true},    {0464, false},
               {0446, false}, {0644, false}, {0200, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(to_meta("/f", status_of(S_IFREG | c.mode))->readonly, c.readonly) << c.mode;
  }
}

TEST(ToMetaTest, ModificationTimeInNanosecondsSaturates) {
  // 9'223'372'036 seconds and 854'775'807 nanoseconds are exactly INT64_MAX, and one nanosecond
  // more saturates. At the other end, -9'223'372'037 seconds already overflow when multiplied,
  // although adding 145'224'193 would give exactly -INT64_MAX, the same value saturation returns.
  const struct {
    time_t sec;
    long nsec;
    std::int64_t ns;
  } cases[] = {
      {0, 0, 0},
      {1, 500, 1'000'000'500},
      {-2, 500'000'000, -1'500'000'000},
      {9'223'372'036, 854'775'807, kMax},
      {9'223'372'036, 854'775'808, kMax},
      {std::numeric_limits<time_t>::max(), 0, kMax},
      {-9'223'372'036, 0, -9'223'372'036'000'000'000},
      {-9'223'372'037, 145'224'193, -kMax},
      {std::numeric_limits<time_t>::min(), 0, -kMax},
  };
  for (const auto& c : cases) {
    struct stat status = status_of(S_IFREG | 0644);
    status.st_mtim = {c.sec, c.nsec};
    EXPECT_EQ(to_meta("/f", status)->mtime_ns, c.ns) << c.sec << " " << c.nsec;
  }
}

TEST(LmetaTest, MissingAndBelowAFileGiveNone) {
  TempDir dir;
  dir.write("x", "data");
  EXPECT_EQ(lmeta(dir.at("missing")), std::nullopt);
  EXPECT_EQ(lmeta(dir.at("missing/y")), std::nullopt);
  // Here "x" is a regular file, so the system reports ENOTDIR rather than ENOENT; both mean that
  // nothing is there.
  EXPECT_EQ(lmeta(dir.at("x/y")), std::nullopt);
  const auto found = lmeta(dir.at("x"));
  ASSERT_TRUE(found.has_value() && found->has_value());
  EXPECT_EQ((*found)->st_size, 4);
}

TEST(LmetaTest, DoesNotFollowLinks) {
  TempDir dir;
  dir.write("target", "data");
  ASSERT_EQ(::symlink("target", dir.at("link").c_str()), 0);
  const auto found = lmeta(dir.at("link"));
  ASSERT_TRUE(found.has_value() && found->has_value());
  EXPECT_TRUE(S_ISLNK((*found)->st_mode));
}

TEST(LmetaTest, OtherFailuresAreErrors) {
  TempDir dir;
  // 300 bytes exceed the usual limit of 255 for one name.
  const auto too_long = lmeta(dir.at(std::string(300, 'n')));
  ASSERT_FALSE(too_long.has_value());
  EXPECT_EQ(too_long.error().kind, FsErrorKind::kPathTooLong);

  // A NUL would make the system look at a shorter path.
  dir.write("a", "");
  const auto nul = lmeta(dir.at(std::string("a\0b", 3)));
  ASSERT_FALSE(nul.has_value());
  EXPECT_EQ(nul.error().kind, FsErrorKind::kOther);
}

TEST(LmetaTest, RealTimesBefore1970AreNegative) {
  TempDir dir;
  dir.write("old", "");
  // The first entry is the access time, left as it is; the second is one day before the epoch plus
  // 250 nanoseconds.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {-86'400, 250}};
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.at("old").c_str(), times, 0), 0);
  const auto found = lmeta(dir.at("old"));
  ASSERT_TRUE(found.has_value() && found->has_value());
  EXPECT_EQ(to_meta(dir.at("old"), **found)->mtime_ns, -86'400'000'000'000 + 250);
}

}  // namespace
}  // namespace corvessa::platform
