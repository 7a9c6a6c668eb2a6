/*
 * Exercises open_dir_beneath on a real temporary tree, running one table of component lists
 * through each entry of kResolutions and with two open flags. A success is judged by comparing the
 * inode behind the descriptor with that of the expected path, a failure by its exact errno value.
 * Links are expected to be refused wherever they stand in the list and wherever they lead.
 */
#include "platform/beneath.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/testing/no_openat2.h"
#include "platform/testing/temp_dir.h"

namespace corvessa::platform {
namespace {

using testing::kResolutions;
using testing::TempDir;

ino_t inode_of(int fd) {
  struct stat status;
  return ::fstat(fd, &status) == 0 ? status.st_ino : 0;
}

// lstat does not follow a final link, so a link and its target give different numbers here.
ino_t inode_of(const std::string& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

TEST(OpenDirBeneathTest, OpensFoldersAndRefusesLinksInAnyComponent) {
  TempDir outside;
  TempDir dir;
  dir.mkdir("a");
  dir.mkdir("a/b");
  dir.write("a/file", "");
  // This link stays inside the tree, yet opening it must fail with ELOOP just like the two that
  // lead outside.
  ASSERT_EQ(::symlink("b", dir.at("a/inner").c_str()), 0);
  ASSERT_EQ(::symlink(outside.path().c_str(), dir.at("a/out").c_str()), 0);
  ASSERT_EQ(::symlink(outside.path().c_str(), dir.at("out").c_str()), 0);
  const UniqueFd top(::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(top.valid());

  // The NUL case gives its length, 3, because a plain literal would end at "a".
  const struct {
    std::vector<std::string> components;
    // The folder opened, or the errno value.
    std::string opens;
    int error;
  } cases[] = {
      {{}, dir.path(), 0},
      {{"a"}, dir.at("a"), 0},
      {{"a", "b"}, dir.at("a/b"), 0},
      {{"out"}, "", ELOOP},
      {{"out", "x"}, "", ELOOP},
      {{"a", "out"}, "", ELOOP},
      {{"a", "inner"}, "", ELOOP},
      {{"a", "out", "x"}, "", ELOOP},
      {{"missing"}, "", ENOENT},
      {{"a", "missing", "b"}, "", ENOENT},
      {{"a", "file"}, "", ENOTDIR},
      {{"a", "file", "b"}, "", ENOTDIR},
      {{std::string("a\0b", 3)}, "", EINVAL},
  };
  for (const auto& resolution : kResolutions) {
    for (const auto& c : cases) {
      const std::string label = std::string(resolution.name) + " " +
                                std::to_string(c.components.size()) + " " +
                                (c.components.empty() ? "" : c.components.back());
      for (const int flags : {O_PATH, O_RDONLY}) {
        const auto opened = open_dir_beneath(top.get(), c.components, flags, resolution.primitives);
        if (c.error != 0) {
          ASSERT_FALSE(opened.has_value()) << label;
          EXPECT_EQ(opened.error(), c.error) << label;
          // A failed result holds no descriptor, so the checks below must be skipped.
          continue;
        }
        ASSERT_TRUE(opened.has_value()) << label << " " << opened.error();
        EXPECT_EQ(inode_of(opened->get()), inode_of(c.opens)) << label;
        // Opened the way asked: for lookups only, or to be listed.
        EXPECT_EQ(::fcntl(opened->get(), F_GETFL) & O_PATH, flags & O_PATH) << label;
      }
    }
  }
}

}  // namespace
}  // namespace corvessa::platform
