/*
 * Exercises moving items into an area under names not yet taken, and restoring the owner write bit
 * afterwards. The fixture pairs a root with an area, both temporary folders; its helper writes a
 * file in the root, locates it and moves it, and the tests then read names, contents and modes
 * back from disk. Subclasses of RenamePrimitives stage a name taken at the last moment and a
 * kernel without the no-replace rename.
 */
#include "platform/aside.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/std_fs.h"
#include "platform/testing/temp_dir.h"

namespace corvessa::platform {
namespace {

using testing::TempDir;

RelPath p(std::string_view text) { return RelPath::parse(text); }

class MoveIntoTest : public ::testing::Test {
 protected:
  // Moves `rel`, made in the root with `content`, into the area.
  std::expected<std::string, FsError> move(
      std::string_view rel, std::string_view content = "x",
      const RenamePrimitives& primitives = RenamePrimitives::system()) {
    // The file must be written before at() runs, because at() dereferences the result of locate()
    // unchecked. Writing it on every call also lets a test move the same path repeatedly.
    root_.write(rel, content);
    return move_into(area_.path(), p(rel), at(rel), primitives);
  }
  // The item as StdFs finds it beneath the root.
  AtPath at(std::string_view rel) {
    // The AtPath copied out holds its folder as a bare descriptor number without owning it, so the
    // Location it came from is kept until the test ends.
    locations_.push_back(*fs_.locate(p(rel)));
    return locations_.back().at;
  }

  TempDir root_;
  TempDir area_;
  // Opened from root_.path(), so it must stay declared after root_: members are initialised in
  // declaration order.
  StdFs fs_ = *StdFs::open(root_.path());
  std::vector<StdFs::Location> locations_;
};

// The rows share one area and depend on their order: the third report.pdf finds both the plain
// name and "(2)" taken and gets "(3)". In "dots." the last dot starts an extension of just ".",
// hence "dots (2).".
TEST_F(MoveIntoTest, KeepsTheFoldersAndNumbersTakenNames) {
  root_.mkdir("a");
  root_.mkdir("a/b");
  const struct {
    std::string_view item;
    std::string_view result;
  } cases[] = {
      {"a/b/report.pdf", "a/b/report.pdf"},
      {"a/b/report.pdf", "a/b/report (2).pdf"},
      {"a/b/report.pdf", "a/b/report (3).pdf"},
      {".bashrc", ".bashrc"},
      {".bashrc", ".bashrc (2)"},
      {"archive.tar.gz", "archive.tar.gz"},
      {"archive.tar.gz", "archive.tar (2).gz"},
      {"README", "README"},
      {"README", "README (2)"},
      {"dots.", "dots."},
      {"dots.", "dots (2)."},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each row writes its own number, so reading the result back proves that this row's file
    // landed there and not an earlier one.
    const std::string content = std::to_string(++n);
    EXPECT_EQ(move(c.item, content), area_.at(c.result)) << c.item;
    EXPECT_EQ(area_.read(c.result), content) << c.item;
    EXPECT_FALSE(root_.exists(c.item));
  }
}

TEST_F(MoveIntoTest, ADanglingLinkAtTheFirstCandidateSurvives) {
  // A status call that follows links would report this name as missing, and so free. The link has
  // to count as an existing item.
  ASSERT_EQ(::symlink("nowhere", area_.at("report.pdf").c_str()), 0);
  EXPECT_EQ(move("report.pdf", "mine"), area_.at("report (2).pdf"));
  struct stat status;
  ASSERT_EQ(::lstat(area_.at("report.pdf").c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
  EXPECT_EQ(area_.read("report (2).pdf"), "mine");
}

TEST_F(MoveIntoTest, RestoresWriteBitsOnMovedFilesOnly) {
  root_.mkdir("tree");
  root_.write("tree/ro", "1");
  root_.mkdir("tree/sub");
  root_.write("tree/sub/owner-ro", "2");
  root_.write("tree/sub/rw", "3");
  ASSERT_EQ(::symlink("ro", root_.at("tree/link").c_str()), 0);
  ASSERT_EQ(::chmod(root_.at("tree/ro").c_str(), 0444), 0);
  ASSERT_EQ(::chmod(root_.at("tree/sub/owner-ro").c_str(), 0400), 0);
  ASSERT_EQ(::chmod(root_.at("tree/sub/rw").c_str(), 0664), 0);
  ASSERT_EQ(::chmod(root_.at("tree/sub").c_str(), 0555), 0);
  area_.write("untouched", "");
  ASSERT_EQ(::chmod(area_.at("untouched").c_str(), 0444), 0);

  // Only the owner bit 0200 is added: 0444 becomes 0644 and 0400 becomes 0600, while 0664 already
  // has it. The folder stays 0555, and "untouched" keeps 0444 because it lies beside the moved
  // tree, not in it.
  ASSERT_EQ(move_into(area_.path(), p("tree"), at("tree")), area_.at("tree"));
  EXPECT_EQ(area_.mode("tree/ro"), 0644);
  EXPECT_EQ(area_.mode("tree/sub/owner-ro"), 0600);
  EXPECT_EQ(area_.mode("tree/sub/rw"), 0664);
  EXPECT_EQ(area_.mode("tree/sub"), 0555);
  EXPECT_EQ(area_.mode("untouched"), 0444);
}

TEST_F(MoveIntoTest, TheRootCannotMove) {
  EXPECT_EQ(move_into(area_.path(), RelPath(), at("")).error(),
            (FsError{"impossibile spostare la radice", FsErrorKind::kPermissionDenied}));
}

TEST_F(MoveIntoTest, AFileWhereAFolderShouldBeFails) {
  area_.write("a", "");
  root_.mkdir("a");
  const auto moved = move("a/f");
  // Making "a" in the area reports EEXIST, which is tolerated, and opening it as a folder then
  // gives ENOTDIR. The error names the area's path, since the item itself was never reached.
  EXPECT_EQ(moved.error(), map_io(ENOTDIR, area_.at("a")));
  EXPECT_TRUE(root_.exists("a/f"));
}

TEST_F(MoveIntoTest, AnAreaOnAnotherFileSystemFailsAndLeavesTheItem) {
  struct stat shm, here;
  if (::stat("/dev/shm", &shm) != 0 || ::stat(root_.path().c_str(), &here) != 0 ||
      shm.st_dev == here.st_dev) {
    GTEST_SKIP() << "no second file system";
  }
  TempDir other("/dev/shm");
  root_.mkdir("a");
  root_.write("a/f", "x");
  const auto moved = move_into(other.path(), p("a/f"), at("a/f"));
  // Here the rename itself fails, so the error carries the item's source path. EXDEV is passed on;
  // no copy is attempted.
  EXPECT_EQ(moved.error(), map_io(EXDEV, root_.at("a/f")));
  EXPECT_EQ(moved.error().kind, FsErrorKind::kOther);
  EXPECT_TRUE(root_.exists("a/f"));
  // The folders made for it stay.
  EXPECT_TRUE(other.exists("a"));
}

// An item that appears at the chosen name after the check survives.
class AppearingTarget : public RenamePrimitives {
 public:
  explicit AppearingTarget(const TempDir& area) : area_(area) {}
  KernelRenameOutcome kernel_rename(const AtPath& from, const AtPath& to) const override {
    // Runs after move_into has found the name free and before the real rename, which must then
    // refuse it. The next candidate, "f (2).txt", doesn't match, so it's left alone.
    if (to.path == area_.at("f.txt")) area_.write("f.txt", "theirs");
    return RenamePrimitives::kernel_rename(from, to);
  }

 private:
  const TempDir& area_;
};

TEST_F(MoveIntoTest, AnItemAppearingAtTheCandidateIsKept) {
  const AppearingTarget primitives(area_);
  EXPECT_EQ(move("f.txt", "mine", primitives), area_.at("f (2).txt"));
  EXPECT_EQ(area_.read("f.txt"), "theirs");
  EXPECT_EQ(area_.read("f (2).txt"), "mine");
}

// Reporting kUnsupported sends move_into to fallback_rename_noreplace; the other primitives remain
// the real ones.
class NoKernelFlag : public RenamePrimitives {
 public:
  KernelRenameOutcome kernel_rename(const AtPath&, const AtPath&) const override {
    return {KernelRenameStatus::kUnsupported};
  }
};

TEST_F(MoveIntoTest, WithoutTheKernelFlagTheFallbackNumbersToo) {
  const NoKernelFlag primitives;
  area_.write("f.txt", "old");
  EXPECT_EQ(move("f.txt", "file", primitives), area_.at("f (2).txt"));
  root_.mkdir("d");
  area_.mkdir("d");
  EXPECT_EQ(move_into(area_.path(), p("d"), at("d"), primitives), area_.at("d (2)"));
  EXPECT_EQ(area_.read("f.txt"), "old");
  EXPECT_EQ(area_.read("f (2).txt"), "file");
}

TEST(ClearReadonlyTreeTest, IgnoresFailures) {
  TempDir dir;
  const UniqueFd fd(::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  // A missing name and an invalid descriptor both fail at the first status read. Nothing is
  // returned, so finishing without a crash is the check.
  clear_readonly_tree(fd.get(), "missing");
  clear_readonly_tree(-1, "f");
  dir.write("f", "");
  ASSERT_EQ(::chmod(dir.at("f").c_str(), 0440), 0);
  clear_readonly_tree(fd.get(), "f");
  EXPECT_EQ(dir.mode("f"), 0640);
}

TEST(ClearReadonlyTreeTest, NeverFollowsALink) {
  TempDir outside;
  outside.write("ro", "");
  outside.mkdir("dir");
  outside.write("dir/ro", "");
  ASSERT_EQ(::chmod(outside.at("ro").c_str(), 0444), 0);
  ASSERT_EQ(::chmod(outside.at("dir/ro").c_str(), 0444), 0);
  TempDir dir;
  dir.mkdir("tree");
  // The links are placed both beside the tree and inside it, so the loop below meets them first as
  // the item itself and then through the descent.
  for (const std::string_view at : {"", "tree/"}) {
    ASSERT_EQ(::symlink(outside.at("ro").c_str(), dir.at(std::string(at) + "file-link").c_str()),
              0);
    ASSERT_EQ(::symlink(outside.at("dir").c_str(), dir.at(std::string(at) + "dir-link").c_str()),
              0);
  }
  const UniqueFd fd(::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  for (const std::string name : {"file-link", "dir-link", "tree"}) {
    clear_readonly_tree(fd.get(), name);
  }
  EXPECT_EQ(outside.mode("ro"), 0444);
  EXPECT_EQ(outside.mode("dir/ro"), 0444);
}

}  // namespace
}  // namespace corvessa::platform
