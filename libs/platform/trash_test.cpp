/*
 * Runs the trash against real folders, both through StdFs and by calling system_trash directly.
 * The fixture redirects the home folder first, then opens a fresh root for each test; the tests
 * check the item's old place and the Trash folder below that home, which all of them share.
 */
#include "platform/trash.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/std_fs.h"
#include "platform/testing/temp_dir.h"
#include "platform/testing/trash_home.h"

namespace corvessa::platform {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::TempDir;
using testing::trash_home;

class TrashTest : public ::testing::Test {
 protected:
  // Member order matters: home_ sets the environment before any trash call, and root_ must exist
  // before fs_ opens it.
  TrashTest() : home_(trash_home()), fs_(*StdFs::open(root_.path())) {}

  const TempDir& home_;
  TempDir root_;
  StdFs fs_;
};

TEST_F(TrashTest, MovesAFileIntoTheUserTrash) {
  root_.write("note.txt", "keep me");
  ASSERT_TRUE(fs_.move_to_trash(RelPath::parse("note.txt")).has_value());
  EXPECT_FALSE(root_.exists("note.txt"));
  EXPECT_EQ(home_.read("Trash/files/note.txt"), "keep me");
  const std::string info = home_.read("Trash/info/note.txt.trashinfo");
  EXPECT_THAT(info, StartsWith("[Trash Info]"));
  // A plain match works because this path has no characters that the info file would
  // percent-encode.
  EXPECT_THAT(info, HasSubstr("Path=" + root_.path() + "/note.txt"));
}

TEST_F(TrashTest, MovesAFolderWithItsContent) {
  root_.mkdir("folder");
  root_.write("folder/inside", "x");
  ASSERT_TRUE(fs_.move_to_trash(RelPath::parse("folder")).has_value());
  EXPECT_FALSE(root_.exists("folder"));
  EXPECT_EQ(home_.read("Trash/files/folder/inside"), "x");
}

TEST_F(TrashTest, MissingItems) {
  EXPECT_EQ(fs_.move_to_trash(RelPath::parse("missing")).error(),
            (FsError{"non trovato: " + root_.at("missing"), FsErrorKind::kNotFound}));
  EXPECT_FALSE(system_trash(root_.at("missing")).has_value());
}

TEST_F(TrashTest, AnUnusableTrashLeavesTheItem) {
  // A file where the trash folder belongs.
  const bool had_trash = home_.exists("Trash");
  // Whether Trash exists depends on which tests ran earlier in this process.
  if (had_trash) {
    ASSERT_EQ(std::rename(home_.at("Trash").c_str(), home_.at("Trash.saved").c_str()), 0);
  }
  home_.write("Trash", "");

  root_.write("f", "x");
  const auto result = fs_.move_to_trash(RelPath::parse("f"));
  ::unlink(home_.at("Trash").c_str());
  if (had_trash) std::rename(home_.at("Trash.saved").c_str(), home_.at("Trash").c_str());

  // Checked only after the shared Trash is back, because a failing ASSERT returns at once and
  // would leave the home broken for later tests.
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, FsErrorKind::kOther);
  const std::string prefix = "cestino non disponibile per " + root_.at("f") + ": ";
  EXPECT_THAT(result.error().message, StartsWith(prefix));
  // Something must follow the prefix: the trash's own reason.
  EXPECT_GT(result.error().message.size(), prefix.size());
  EXPECT_EQ(root_.read("f"), "x");
}

}  // namespace
}  // namespace corvessa::platform
