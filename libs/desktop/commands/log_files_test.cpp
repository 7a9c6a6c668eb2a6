/*
 * Writes small log files into a temporary folder and checks which of them are listed, in what
 * order, and what the tail and the whole log make of their contents. The expected tails depend on
 * kLogTailLines being 300.
 */
#include "desktop/commands/log_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/temp_dir.h"

namespace corvessa::desktop::commands {
namespace {

using std::filesystem::path;

class LogFilesTest : public ::testing::Test {
 protected:
  // Returns the full path, so a test can write a file and list it in one expression.
  path write(const std::string& name, const std::string& bytes) {
    dir_.write(name, bytes);
    return dir_.at(name);
  }
  path active() const { return dir_.at("corvessa.log"); }

  platform::testing::TempDir dir_;
};

std::string numbered_lines(int first, int last) {
  std::string text;
  for (int i = first; i <= last; ++i) text += "riga " + std::to_string(i) + "\n";
  return text;
}

TEST_F(LogFilesTest, ListsTheGenerationsThatExistOldestFirst) {
  write("corvessa.log.1", "b");
  write("corvessa.log.3", "a");
  write("corvessa.log", "c");
  // A suffix that is not a number is never looked up, so this file must not appear. The missing
  // ".2" shows that a gap does not end the search.
  write("corvessa.log.old", "x");
  EXPECT_EQ(log_files(active()),
            (std::vector<path>{dir_.at("corvessa.log.3"), dir_.at("corvessa.log.1"), active()}));
}

TEST_F(LogFilesTest, NothingWithoutAnActiveLog) {
  write("corvessa.log.1", "b");
  EXPECT_TRUE(log_files(std::nullopt).empty());
  // A rotated file is listed even when the active one does not exist.
  EXPECT_EQ(log_files(active()), std::vector<path>{dir_.at("corvessa.log.1")});
}

TEST_F(LogFilesTest, TheTailIsTheLastLinesAcrossTheFiles) {
  const std::vector<path> files = {write("corvessa.log.1", numbered_lines(1, 700)),
                                   write("corvessa.log", numbered_lines(701, 1000))};
  std::string last = numbered_lines(701, 1000);
  // The tail has no line break after its last line, while numbered_lines ends each line with one.
  last.pop_back();
  EXPECT_EQ(log_tail(files), last);

  // Far below the limit, this shows the splitting alone: "\r\n" loses both characters, the empty
  // line is kept, and "tre" counts without a line break.
  const std::vector<path> few = {write("poche", "uno\r\ndue\n\ntre")};
  EXPECT_EQ(log_tail(few), "uno\ndue\n\ntre");
}

TEST_F(LogFilesTest, TheTailCountsLinesOverFileBoundaries) {
  // The older file's last line has no line break: it runs on into the next.
  const std::vector<path> files = {write("corvessa.log.1", numbered_lines(1, 299) + "mezza "),
                                   write("corvessa.log", "riga\nultima\n")};
  // The 299 numbered lines, the joined "mezza riga" and "ultima" make 301, one over the limit, so
  // just "riga 1" drops off.
  const std::string tail = log_tail(files);
  EXPECT_TRUE(tail.starts_with("riga 2\n")) << tail.substr(0, 20);
  EXPECT_TRUE(tail.ends_with("riga 299\nmezza riga\nultima")) << tail;
}

TEST_F(LogFilesTest, AFileThatIsNotUtf8IsLeftOutOfTheTailButNotOutOfTheWholeLog) {
  const std::vector<path> files = {write("corvessa.log.2", "vecchia\n"),
                                   write("corvessa.log.1", "rotta \xff\xfe fine\n"),
                                   write("corvessa.log", "nuova\n"), dir_.at("sparita")};
  // "sparita" was never written, so it stands for a file that cannot be read; both functions pass
  // over it.
  EXPECT_EQ(log_tail(files), "vecchia\nnuova");
  EXPECT_EQ(whole_log(files), "vecchia\nrotta \uFFFD\uFFFD fine\nnuova\n");
}

}  // namespace
}  // namespace corvessa::desktop::commands
