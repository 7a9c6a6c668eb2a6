/*
 * Runs the hidden sibling file against a temporary folder: its name and place, what its destructor
 * removes, what a rename over the target leaves, and how a failed creation shows. Inner blocks end
 * the object's life before the folder is listed, because the cleanup being tested happens in the
 * destructor.
 */
#include "platform/new_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/testing/temp_dir.h"

namespace corvessa::platform {
namespace {

using testing::TempDir;

TEST(NewFileTest, LiesHiddenBesideItsTargetAndGoesUnlessKept) {
  TempDir dir;
  // A neighbour with a likely temporary name, which has to come through untouched.
  dir.write("registro.txt.tmp", "dell'utente");
  {
    NewFile file(dir.at("registro.txt"));
    ASSERT_TRUE(file.created());
    EXPECT_TRUE(file.path().starts_with(dir.at(".registro.txt.nuovo-")));
    ASSERT_TRUE(file.write("contenuto"));
    // path() is absolute and names() gives bare names, so the folder and its slash, size() + 1
    // characters, are cut off.
    EXPECT_EQ(dir.names(""), (std::vector<std::string>{file.path().substr(dir.path().size() + 1),
                                                       "registro.txt.tmp"}));
  }
  EXPECT_EQ(dir.names(""), std::vector<std::string>{"registro.txt.tmp"});
  EXPECT_EQ(dir.read("registro.txt.tmp"), "dell'utente");
}

TEST(NewFileTest, AFileRenamedOverItsTargetStaysWithWhatWasWritten) {
  TempDir dir;
  dir.write("pacchetto", "vecchio");
  {
    NewFile file(dir.at("pacchetto"));
    ASSERT_TRUE(file.created());
    ASSERT_TRUE(file.write(std::string(100'000, 'x')));
    ASSERT_TRUE(file.replace_target());
  }
  EXPECT_EQ(dir.read("pacchetto"), std::string(100'000, 'x'));
  EXPECT_EQ(dir.names(""), std::vector<std::string>{"pacchetto"});
}

TEST(NewFileTest, TwoBesideOneTargetHaveNamesOfTheirOwn) {
  TempDir dir;
  NewFile first(dir.at("a"));
  NewFile second(dir.at("a"));
  ASSERT_TRUE(first.created() && second.created());
  EXPECT_NE(first.path(), second.path());
}

TEST(NewFileTest, AMissingFolderMakesNoFile) {
  TempDir dir;
  NewFile file(dir.at("manca/a"));
  EXPECT_FALSE(file.created());
}

}  // namespace
}  // namespace corvessa::platform
