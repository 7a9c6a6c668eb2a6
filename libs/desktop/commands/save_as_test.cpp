/*
 * Runs save_as against the test app's own folder, with a scripted dialog that gives the user's
 * answer as a file URI. The tests tell three results apart: true when the file was written, false
 * when no local file was chosen, and the kLocalFolder error when the target is refused. Besides
 * the result they look at the folder itself, because links, neighbouring files and old contents
 * must survive a save that does not go through.
 */
#include "desktop/commands/save_as.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "desktop/testing/test_app.h"

namespace corvessa::desktop::commands {
namespace {

using service::ServiceError;

class SaveAsTest : public ::testing::Test {
 protected:
  std::expected<bool, ServiceError> save(std::optional<std::string> answer,
                                         std::string_view contents = "contenuto") {
    // The answer has to be in place before save_as runs, since the dialog is asked during that
    // call; nullopt plays the user who cancels.
    t_.dialogs->answer_save(std::move(answer));
    return save_as(*t_.app, "corvessa-registro.txt", contents);
  }
  std::string at(std::string_view name) const { return t_.dir.at(name); }

  desktop::testing::TestApp t_;
};

const std::expected<bool, ServiceError> kRefused =
    std::unexpected(ServiceError(ServiceError::Kind::kLocalFolder));

TEST_F(SaveAsTest, WritesTheChosenFileAndProposesTheName) {
  EXPECT_EQ(save("file://" + at("con%20spazio.txt"), "prima"), true);
  EXPECT_EQ(t_.dir.read("con spazio.txt"), "prima");
  // The escape %20 names a blank on disk, and the host localhost means the same file as no host,
  // so this save replaces the first one's contents.
  EXPECT_EQ(save("file://localhost" + at("con%20spazio.txt"), "dopo"), true);
  EXPECT_EQ(t_.dir.read("con spazio.txt"), "dopo");
  EXPECT_EQ(t_.dialogs->proposed_names(),
            (std::vector<std::string>{"corvessa-registro.txt", "corvessa-registro.txt"}));
  EXPECT_EQ(t_.dir.names(""), std::vector<std::string>{"con spazio.txt"});
}

TEST_F(SaveAsTest, LeavesAFileNamedLikeATemporaryAlone) {
  t_.dir.write("registro.txt.tmp", "dell'utente");
  EXPECT_EQ(save("file://" + at("registro.txt"), "nuovo"), true);
  EXPECT_EQ(t_.dir.read("registro.txt"), "nuovo");
  EXPECT_EQ(t_.dir.read("registro.txt.tmp"), "dell'utente");
}

TEST_F(SaveAsTest, CancelledOrNoLocalFileAnswersFalse) {
  EXPECT_EQ(save(std::nullopt), false);
  // Another host or another scheme is no local file: that counts as no choice and answers false,
  // not an error.
  EXPECT_EQ(save("file://altro.example" + at("x.txt")), false);
  EXPECT_EQ(save("sftp://localhost" + at("x.txt")), false);
  EXPECT_FALSE(std::filesystem::exists(at("x.txt")));
}

TEST_F(SaveAsTest, RefusesALinkAndLeavesItsTargetAlone) {
  t_.dir.write("bersaglio.txt", "da non toccare");
  ASSERT_EQ(::symlink(at("bersaglio.txt").c_str(), at("collegamento.txt").c_str()), 0);
  EXPECT_EQ(save("file://" + at("collegamento.txt")), kRefused);
  EXPECT_EQ(t_.dir.read("bersaglio.txt"), "da non toccare");
  // The link itself must remain too: replacing it with a regular file would also spare the target.
  EXPECT_TRUE(std::filesystem::is_symlink(at("collegamento.txt")));
}

TEST_F(SaveAsTest, RefusesAFolder) {
  ASSERT_EQ(::mkdir(at("cartella").c_str(), 0700), 0);
  EXPECT_EQ(save("file://" + at("cartella")), kRefused);
  EXPECT_TRUE(std::filesystem::is_directory(at("cartella")));
}

TEST_F(SaveAsTest, AFolderThatCannotBeWrittenIsRefused) {
  EXPECT_EQ(save("file://" + at("manca/registro.txt")), kRefused);
  if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  ASSERT_EQ(::mkdir(at("sola-lettura").c_str(), 0500), 0);
  EXPECT_EQ(save("file://" + at("sola-lettura/registro.txt")), kRefused);
}

TEST_F(SaveAsTest, AFailedWriteKeepsTheOldFileAndLeavesNothingBehind) {
  t_.dir.write("registro.txt", "vecchio");
  {
    // Writes past four bytes fail with EFBIG instead of raising SIGXFSZ.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    rlimit small = old_limit;
    // Only the soft limit goes down. The hard limit stays, so the process may raise the soft one
    // again without privileges.
    small.rlim_cur = 4;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limit holds for the whole process, so the result is compared only once it is lifted; a
    // failure report written to a file would hit it too.
    const auto result = save("file://" + at("registro.txt"), "nuovo contenuto");
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(result, kRefused);
  }
  EXPECT_EQ(t_.dir.read("registro.txt"), "vecchio");
  EXPECT_EQ(t_.dir.names(""), std::vector<std::string>{"registro.txt"});
}

}  // namespace
}  // namespace corvessa::desktop::commands
