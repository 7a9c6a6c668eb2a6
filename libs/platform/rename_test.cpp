/*
 * Tests the no-replace rename at three levels: through StdFs on the real file system, through
 * rename_noreplace_with on scripted primitives, and by direct calls to the kernel wrapper, the
 * fallback and sync_dir. The script forces outcomes that the file system under the test would not
 * give, while the remaining steps stay real. Assertions look at what is left on disk as well as at
 * the returned error, since a refused rename must leave both ends as they were.
 */
#include "platform/rename.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <optional>

#include "platform/std_fs.h"
#include "platform/testing/temp_dir.h"

namespace corvessa::platform {
namespace {

using testing::TempDir;

RelPath relpath(std::string_view text) { return RelPath::parse(text); }

// lstat gives the inode of a symbolic link itself, not of its target. A missing item gives 0.
ino_t inode(const std::string& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// The real primitives, except for the outcomes a test sets.
class ScriptedPrimitives : public RenamePrimitives {
 public:
  KernelRenameOutcome kernel_rename(const AtPath& from, const AtPath& to) const override {
    // Counted before the script is consulted, so a scripted answer counts as a call too.
    ++kernel_calls;
    if (kernel) return *kernel;
    return RenamePrimitives::kernel_rename(from, to);
  }
  int link(const AtPath& from, const AtPath& to) const override {
    ++link_calls;
    if (link_error) return *link_error;
    return RenamePrimitives::link(from, to);
  }
  int unlink(const AtPath& item) const override {
    // Looked up by the item's path, so the unlink of one item can fail while that of another
    // really happens.
    if (const auto it = unlink_errors.find(item.path); it != unlink_errors.end()) return it->second;
    return RenamePrimitives::unlink(item);
  }
  bool same_item_other_name(const AtPath& from, const AtPath& to) const override {
    if (same_item) return *same_item;
    return RenamePrimitives::same_item_other_name(from, to);
  }

  // An empty optional, or a path not in the map, leaves the step to the real primitive.
  std::optional<KernelRenameOutcome> kernel;
  std::optional<int> link_error;
  std::map<std::string, int> unlink_errors;
  std::optional<bool> same_item;
  // Mutable because the overridden methods are const.
  mutable int kernel_calls = 0;
  mutable int link_calls = 0;
};

class RenameTest : public ::testing::Test {
 protected:
  RenameTest() : fs_(*StdFs::open(root_.path())) {}

  // Goes through primitives_ and so obeys the script; tests that call fs_ directly do not.
  std::expected<void, FsError> rename(std::string_view from, std::string_view to) {
    return rename_noreplace_with(fs_, relpath(from), relpath(to), primitives_);
  }
  std::string abs(std::string_view rel) const { return root_.at(rel); }
  // Used as at("a").at inside a call, the temporary Location lasts until the whole expression is
  // done.
  StdFs::Location at(std::string_view rel) const { return *fs_.locate(relpath(rel)); }

  // Declared before fs_, because members are built in this order and fs_ opens the path of root_.
  TempDir root_;
  StdFs fs_;
  ScriptedPrimitives primitives_;
};

TEST_F(RenameTest, MovesAnItemWhereNothingIs) {
  root_.write("a", "data");
  root_.mkdir("d");
  ASSERT_TRUE(fs_.rename_noreplace(relpath("a"), relpath("d/b")).has_value());
  EXPECT_FALSE(root_.exists("a"));
  EXPECT_EQ(root_.read("d/b"), "data");

  // A folder moves as one item, with what lies beneath it.
  root_.mkdir("d/x");
  root_.write("d/x/y", "deep");
  ASSERT_TRUE(fs_.rename_noreplace(relpath("d"), relpath("e")).has_value());
  EXPECT_EQ(root_.read("e/x/y"), "deep");
}

TEST_F(RenameTest, NeverReplacesAnExistingItem) {
  // The dangling link is the telling case: a check that followed links would find nothing at "to"
  // and let the rename go ahead.
  const struct {
    std::string_view name;
    void (*make_to)(const TempDir&);
  } cases[] = {
      {"file", [](const TempDir& d) { d.write("to", "old"); }},
      {"empty folder", [](const TempDir& d) { d.mkdir("to"); }},
      {"dangling link", [](const TempDir& d) { ::symlink("nowhere", d.at("to").c_str()); }},
  };
  for (const auto& c : cases) {
    TempDir root;
    const StdFs fs = *StdFs::open(root.path());
    root.write("from", "new");
    c.make_to(root);
    // The inode shows that the item at "to" is the same one afterwards, and not a new one under
    // the old name.
    const ino_t before = inode(root.at("to"));
    const auto result = fs.rename_noreplace(relpath("from"), relpath("to"));
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error(),
              (FsError{"la destinazione esiste: " + root.at("to"), FsErrorKind::kAlreadyExists}))
        << c.name;
    EXPECT_EQ(root.read("from"), "new") << c.name;
    EXPECT_EQ(inode(root.at("to")), before) << c.name;
  }
}

// The rename whose folders the caller flushes later moves and refuses as
// the flushed one does; the later flush of any folder, even a missing one,
// changes nothing.
TEST_F(RenameTest, WithoutTheFlushTheRenameIsTheSame) {
  root_.write("a", "data");
  root_.write("b", "other");
  root_.mkdir("d");
  ASSERT_TRUE(fs_.rename_noreplace_unflushed(p("a"), p("d/a")).has_value());
  EXPECT_EQ(root_.read("d/a"), "data");
  const auto refused = fs_.rename_noreplace_unflushed(p("b"), p("d/a"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, FsErrorKind::kAlreadyExists);
  EXPECT_EQ(root_.read("b"), "other");
  for (const char* dir : {"", "d", "missing"}) fs_.sync_dir(p(dir));
  EXPECT_EQ(root_.read("d/a"), "data");
}

TEST_F(RenameTest, OntoItselfDoesNothing) {
  root_.write("a", "data");
  const ino_t before = inode(abs("a"));
  EXPECT_TRUE(fs_.rename_noreplace(relpath("a"), relpath("a")).has_value());
  EXPECT_EQ(inode(abs("a")), before);
  // Being the same path does not excuse a missing source: existence is checked before equality.
  EXPECT_EQ(fs_.rename_noreplace(relpath("missing"), relpath("missing")).error(),
            (FsError{"non trovato: " + abs("missing"), FsErrorKind::kNotFound}));
}

TEST_F(RenameTest, MissingSourceOrTargetFolder) {
  EXPECT_EQ(fs_.rename_noreplace(relpath("missing"), relpath("b")).error(),
            (FsError{"non trovato: " + abs("missing"), FsErrorKind::kNotFound}));
  root_.write("a", "");
  // The folder missing is that of the target, yet the message names the source, as it would if the
  // rename call itself had failed.
  EXPECT_EQ(
      fs_.rename_noreplace(relpath("a"), relpath("no/b")).error(),
      (FsError{"No such file or directory (os error 2): " + abs("a"), FsErrorKind::kNotFound}));
  EXPECT_TRUE(root_.exists("a"));
}

// The kernel refuses this with EINVAL, which also stands for "flag not
// supported": the fallback must refuse it too and leave the folder whole.
TEST_F(RenameTest, AFolderCannotMoveIntoItself) {
  root_.mkdir("d");
  root_.write("d/f", "data");
  EXPECT_EQ(fs_.rename_noreplace(relpath("d"), relpath("d/sub")).error(), map_io(EINVAL, abs("d")));
  EXPECT_EQ(root_.read("d/f"), "data");
  EXPECT_FALSE(root_.exists("d/sub"));
}

TEST_F(RenameTest, TwoHardLinksOfOneFileCollide) {
  root_.write("a", "data");
  ASSERT_EQ(::link(abs("a").c_str(), abs("b").c_str()), 0);
  // Folder and inode agree here, so only the directory listing, which holds an entry "b", tells
  // the two apart.
  EXPECT_FALSE(same_item_other_name(at("a").at, at("b").at));
  EXPECT_EQ(fs_.rename_noreplace(relpath("a"), relpath("b")).error().kind, FsErrorKind::kAlreadyExists);
  EXPECT_TRUE(root_.exists("a"));
  EXPECT_TRUE(root_.exists("b"));
}

TEST_F(RenameTest, SameItemOtherNameNeedsOneFolderAndOneInode) {
  root_.write("a", "");
  root_.write("b", "");
  root_.mkdir("d");
  ASSERT_EQ(::link(abs("a").c_str(), abs("d/a").c_str()), 0);
  // Three ways to fail: two inodes in one folder, one inode in two folders, and a name with
  // nothing behind it.
  EXPECT_FALSE(same_item_other_name(at("a").at, at("b").at));
  EXPECT_FALSE(same_item_other_name(at("a").at, at("d/a").at));
  EXPECT_FALSE(same_item_other_name(at("a").at, at("missing").at));
}

TEST_F(RenameTest, ARespellingOfTheSameItemIsRenamed) {
  // Stands in for a case-insensitive file system, where Report.txt reaches
  // report.txt without an entry of its own.
  primitives_.same_item = true;
  root_.write("report.txt", "mine");
  // A real entry makes the check find the destination occupied. The scripted answer then sends the
  // rename down the respelling branch, where a plain renameat replaces this file.
  root_.write("Report.txt", "");
  ASSERT_TRUE(rename("report.txt", "Report.txt").has_value());
  EXPECT_FALSE(root_.exists("report.txt"));
  EXPECT_EQ(root_.read("Report.txt"), "mine");
  // The respelling branch returns before the no-replace call, which is why the count stays at 0.
  EXPECT_EQ(primitives_.kernel_calls, 0);
}

TEST_F(RenameTest, KernelFailureIsReportedForTheSource) {
  // A destination made by somebody else after the check.
  primitives_.kernel = KernelRenameOutcome{KernelRenameStatus::kFailed, EEXIST};
  root_.write("a", "data");
  // The kind is that of an occupied destination, but the text is the system's and names the
  // source, because the error comes from the call and not from the earlier check.
  EXPECT_EQ(rename("a", "b").error(),
            (FsError{"File exists (os error 17): " + abs("a"), FsErrorKind::kAlreadyExists}));
  EXPECT_TRUE(root_.exists("a"));
}

TEST_F(RenameTest, WithoutTheKernelFlagWritableFilesMoveByHardLink) {
  primitives_.kernel = KernelRenameOutcome{KernelRenameStatus::kUnsupported};
  root_.write("a", "data");
  const ino_t before = inode(abs("a"));
  ASSERT_TRUE(rename("a", "b").has_value());
  // The count tells the route apart: a check and plain rename would leave the same files and the
  // same inode, but with no link call.
  EXPECT_EQ(primitives_.link_calls, 1);
  EXPECT_FALSE(root_.exists("a"));
  EXPECT_EQ(root_.read("b"), "data");
  EXPECT_EQ(inode(abs("b")), before);
}

TEST_F(RenameTest, WithoutTheKernelFlagOtherItemsAreCheckedThenRenamed) {
  primitives_.kernel = KernelRenameOutcome{KernelRenameStatus::kUnsupported};
  root_.write("ro", "data");
  ASSERT_EQ(::chmod(abs("ro").c_str(), 0444), 0);
  root_.mkdir("dir");
  ASSERT_EQ(::symlink("ro", abs("link").c_str()), 0);
  // "ro" has no write bit, and the other two are not regular files. By the time "link" is moved
  // its target is already called "ro2", so a dangling link has to move as well.
  for (const std::string_view name : {"ro", "dir", "link"}) {
    ASSERT_TRUE(rename(name, std::string(name) + "2").has_value()) << name;
    EXPECT_FALSE(root_.exists(name));
    EXPECT_TRUE(root_.exists(std::string(name) + "2"));
  }
  EXPECT_EQ(primitives_.link_calls, 0);
  EXPECT_EQ(root_.mode("ro2"), 0444);
}

// Calls the fallback directly, since the full rename would stop at its own check first. The
// writable file is refused by the link call with EEXIST and the folder by the lookup before the
// rename, and both must give the same error.
TEST_F(RenameTest, FallbackRefusesAnExistingDestination) {
  root_.write("file", "new");
  root_.mkdir("dir");
  root_.write("to", "old");
  for (const auto& [from, writable] : {std::pair{"file", true}, std::pair{"dir", false}}) {
    EXPECT_EQ(fallback_rename_noreplace(at(from).at, at("to").at, writable).error(),
              (FsError{"la destinazione esiste: " + abs("to"), FsErrorKind::kAlreadyExists}))
        << from;
    EXPECT_TRUE(root_.exists(from));
    EXPECT_EQ(root_.read("to"), "old");
  }
}

TEST_F(RenameTest, RefusedLinksEitherFailOrFallBackToCheckThenRename) {
  // The first three errors say only that no link can be made, so the item still moves by check and
  // rename, and their empty `kind` is not looked at. The others would stop a rename as well and
  // must come back unchanged, with "a" in place.
  const struct {
    int link_error;
    bool moved;
    FsErrorKind kind;
  } cases[] = {
      {EXDEV, true, {}},
      {EPERM, true, {}},
      {EMLINK, true, {}},
      {ENOSPC, false, FsErrorKind::kNoSpace},
      {ENOENT, false, FsErrorKind::kNotFound},
      {EBUSY, false, FsErrorKind::kLocked},
      {ENAMETOOLONG, false, FsErrorKind::kPathTooLong},
  };
  for (const auto& c : cases) {
    // A fresh folder for each case, because a successful one leaves "b" behind and the next would
    // collide with it.
    TempDir root;
    root.write("a", "data");
    const StdFs fs = *StdFs::open(root.path());
    ScriptedPrimitives primitives;
    primitives.link_error = c.link_error;
    const auto result =
        fallback_rename_noreplace(fs.locate(relpath("a"))->at, fs.locate(relpath("b"))->at, true, primitives);
    EXPECT_EQ(result.has_value(), c.moved) << c.link_error;
    EXPECT_EQ(root.exists("b"), c.moved) << c.link_error;
    EXPECT_EQ(root.exists("a"), !c.moved) << c.link_error;
    if (!c.moved) {
      EXPECT_EQ(result.error(), map_io(c.link_error, root.at("a")));
      EXPECT_EQ(result.error().kind, c.kind);
    }
  }
}

TEST_F(RenameTest, AFailedUnlinkAfterTheLinkRestoresTheStart) {
  primitives_.kernel = KernelRenameOutcome{KernelRenameStatus::kUnsupported};
  // Only the unlink of "a" fails. The link before it and the unlink of "b" that takes it back are
  // real, so "b" has to be gone at the end.
  primitives_.unlink_errors[abs("a")] = EPERM;
  root_.write("a", "data");
  EXPECT_EQ(rename("a", "b").error(), (FsError{"Operation not permitted (os error 1): " + abs("a"),
                                               FsErrorKind::kPermissionDenied}));
  EXPECT_EQ(root_.read("a"), "data");
  EXPECT_FALSE(root_.exists("b"));
}

TEST(KernelRenameTest, RealCallAndItsOutcomes) {
  TempDir dir;
  dir.write("a", "");
  dir.write("taken", "");
  // An absolute path makes the system call ignore the folder descriptor, so AT_FDCWD serves for
  // every item here.
  const auto named = [&](std::string_view rel, std::string_view suffix = "") {
    const std::string path = dir.at(rel) + std::string(suffix);
    return AtPath{AT_FDCWD, path, path};
  };
  EXPECT_EQ(kernel_rename_noreplace(named("a"), named("b")).status, KernelRenameStatus::kDone);
  const KernelRenameOutcome taken = kernel_rename_noreplace(named("b"), named("taken"));
  EXPECT_EQ(taken.status, KernelRenameStatus::kFailed);
  EXPECT_EQ(taken.error, EEXIST);
  // "b" exists and "c" is free, so a name cut at the NUL would make this rename succeed. That "b"
  // is still there shows that no call was made.
  EXPECT_EQ(kernel_rename_noreplace(named("b", std::string("\0", 1)), named("c")).status,
            KernelRenameStatus::kUnsupported);
  EXPECT_TRUE(dir.exists("b"));
}

TEST(SyncDirTest, IgnoresFailures) {
  TempDir dir;
  dir.write("file", "");
  // An O_PATH descriptor cannot be flushed itself. For the folder sync_dir opens "." anew; for the
  // file that open fails, as it does for -1 below. There is no result to check, so the test asks
  // only that the calls return.
  for (const std::string& path : {dir.path(), dir.at("file")}) {
    const UniqueFd fd(::open(path.c_str(), O_PATH | O_CLOEXEC));
    ASSERT_TRUE(fd.valid());
    sync_dir(fd.get());
  }
  sync_dir(-1);
}

}  // namespace
}  // namespace corvessa::platform
