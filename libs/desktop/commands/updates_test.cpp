/*
 * Exercises the update commands against a loopback server and packages signed during the test. The
 * install tests store a prepared update in the app's state, run install_update_with with a
 * callback that records the restart rather than replacing the process, then look at the package on
 * disk, the answer and what is left pending. The last two tests need neither server nor signature:
 * they cover having nothing prepared and having no updater key.
 */
#include "desktop/commands/updates.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/json/write.h"
#include "desktop/testing/test_app.h"
#include "desktop/update/testing/minisign_tool.h"
#include "http/testing/loopback_server.h"
#include "service/log/logfile.h"
#include "service/signin/client_options.h"
#include "service/testing/log_lines.h"

namespace corvessa::desktop::commands {
namespace {

using update::testing::Minisign;
using update::testing::signature_text;

// Both the bytes that get signed and, unless a test changes the reply, the bytes served; the
// trailing newline counts for the signature.
constexpr std::string_view kNewPackage = "#!/bin/sh\necho nuova\n";

// The same failure that the command builds in its own unnamed namespace, which cannot be reached
// from here.
Answer internal() {
  return Answer::failure(service::ServiceError(service::ServiceError::Kind::kInternal));
}

class InstallUpdateTest : public ::testing::Test {
 protected:
  // A skip or a failed assertion here keeps the test body from running, so no test goes on without
  // a signing key.
  void SetUp() override {
    if (!Minisign::available()) GTEST_SKIP() << "minisign is not installed";
    ASSERT_TRUE(signer_.made());
    t_.dir.mkdir("bin");
    t_.dir.write("bin/Corvessa.AppImage", "old package");
    t_.dir.write("signed", kNewPackage);
    server_.reply("GET", "/Corvessa.AppImage", 200, std::string(kNewPackage), {},
                  "application/octet-stream");
  }

  std::string target() const { return t_.dir.at("bin/Corvessa.AppImage"); }

  // A prepared release of 1.8.0 whose package the loopback server serves.
  void prepare(
      std::string_view trusted_comment = "timestamp:1\tfile:Corvessa.AppImage\tversion:1.8.0") {
    // The server speaks plain HTTP on the loopback address, so these options have to admit that.
    http::ClientOptions options = service::signin::client_options(std::nullopt);
    options.allow_loopback_http = true;
    update::PreparedUpdate prepared{
        .version = "1.8.0",
        .url = server_.url("/Corvessa.AppImage"),
        .signature = signature_text(signer_.sign_file(t_.dir.at("signed"), trusted_comment)),
        .options = options,
        .key = *update::UpdaterKey::from_config(signer_.public_key_text()),
        .target = target()};
    t_.app->state.pending_update.with([&](auto& pending) { pending = std::move(prepared); });
  }

  // The empty error code stands for a restart that worked. A real restart does not return in that
  // case, so here the command goes on to its final null answer.
  Answer install() {
    CommandContext context{.app = t_.app, .window = std::string(kMainWindow)};
    return install_update_with(context, [&](const std::filesystem::path& program) {
      restarted_.push_back(program);
      return std::error_code();
    });
  }

  // Looks without taking, unlike the command, which empties the slot when it reads it.
  bool pending() {
    return t_.app->state.pending_update.with([](auto& p) { return p.has_value(); });
  }

  Minisign signer_;
  http::testing::LoopbackServer server_;
  desktop::testing::TestApp t_;
  std::vector<std::filesystem::path> restarted_;
};

TEST_F(InstallUpdateTest, ReplacesThePackageAndRestartsIntoIt) {
  prepare();
  EXPECT_EQ(install(), Answer::success(nullptr));
  EXPECT_EQ(t_.dir.read("bin/Corvessa.AppImage"), kNewPackage);
  // The installed file must be executable, or the restart could not run it.
  EXPECT_EQ(t_.dir.mode("bin/Corvessa.AppImage"), 0755);
  // Exactly one name in the directory: no download or backup file stays beside the package.
  EXPECT_EQ(t_.dir.names("bin"), std::vector<std::string>{"Corvessa.AppImage"});
  EXPECT_EQ(restarted_, std::vector<std::filesystem::path>{target()});
  EXPECT_FALSE(pending());
}

TEST_F(InstallUpdateTest, APackageSlowerThanAnOrdinaryRequestStillArrives) {
  // The answer takes 1.5 seconds against a request timeout of 1 second, so the test passes only if
  // the download does not use that timeout as its overall limit.
  server_.on("GET", "/Corvessa.AppImage", [](const httplib::Request&, httplib::Response& response) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    response.set_content(std::string(kNewPackage), "application/octet-stream");
  });
  prepare();
  // The check's own requests give up after a second here.
  t_.app->state.pending_update.with([](auto& p) { p->options.timeout = std::chrono::seconds(1); });
  EXPECT_EQ(install(), Answer::success(nullptr));
  EXPECT_EQ(t_.dir.read("bin/Corvessa.AppImage"), kNewPackage);
}

// Each case breaks one thing. The first serves bytes other than the signed ones under a comment
// naming the right version; the other two serve the signed bytes, but the signed comment names no
// version, or 1.7.9 where 1.8.0 was prepared.
TEST_F(InstallUpdateTest, RefusesWhatDoesNotVerifyAndLeavesTheFile) {
  struct Case {
    std::string name;
    std::string served;
    std::string trusted_comment;
  };
  const std::vector<Case> cases = {
      {"tampered package", "#!/bin/sh\necho cattiva\n", "timestamp:1\tversion:1.8.0"},
      {"signature names no version", std::string(kNewPackage),
       "timestamp:1\tfile:Corvessa.AppImage"},
      {"signature names another version", std::string(kNewPackage), "timestamp:1\tversion:1.7.9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes the place of the reply from SetUp. The fixture is shared by all the cases, so each one
    // sets its reply and prepares an update anew.
    server_.reply("GET", "/Corvessa.AppImage", 200, c.served, {}, "application/octet-stream");
    prepare(c.trusted_comment);
    EXPECT_EQ(install(), internal());
    EXPECT_EQ(t_.dir.read("bin/Corvessa.AppImage"), "old package");
    EXPECT_EQ(t_.dir.names("bin"), std::vector<std::string>{"Corvessa.AppImage"});
    EXPECT_TRUE(restarted_.empty());
    // Taken all the same: only the next check prepares it again.
    EXPECT_FALSE(pending());
    // With the update already taken, a second call finds nothing to install and answers null, not
    // a failure.
    EXPECT_EQ(install(), Answer::success(nullptr));
  }
}

TEST_F(InstallUpdateTest, MissingPackageIsAFailureTheLogExplains) {
  // The log file has to be open before the install, whose warning is what this test reads back.
  ASSERT_TRUE(service::logfile::init(t_.dir.at("dati/logs")));
  server_.reply("GET", "/Corvessa.AppImage", 404, "");
  prepare();
  EXPECT_EQ(install(), internal());
  EXPECT_EQ(t_.dir.read("bin/Corvessa.AppImage"), "old package");
  const std::vector<std::string> lines =
      service::testing::log_lines_with(t_.dir, "aggiornamento non installato");
  // One failed install writes one warning, and its text ends with the reason, here that the
  // package was not found.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with(" AVVISO aggiornamento non installato: pacchetto non trovato"))
      << lines[0];
}

TEST_F(InstallUpdateTest, AFailedRestartAnswersInternal) {
  prepare();
  CommandContext context{.app = t_.app, .window = std::string(kMainWindow)};
  // Any nonzero code means that the process was not replaced. The command then starts the service
  // again and answers internal, but the new package stays on disk: a failed restart does not undo
  // the installation.
  const Answer answer = install_update_with(context, [](const std::filesystem::path&) {
    return std::make_error_code(std::errc::permission_denied);
  });
  EXPECT_EQ(answer, internal());
  EXPECT_EQ(t_.dir.read("bin/Corvessa.AppImage"), kNewPackage);
}

TEST(UpdateCommands, InstallWithNothingPreparedAnswersNull) {
  desktop::testing::TestApp t;
  CommandContext context{.app = t.app, .window = std::string(kMainWindow)};
  bool restarted = false;
  EXPECT_EQ(install_update_with(context,
                                [&](const std::filesystem::path&) {
                                  // Set if the callback runs at all; with nothing pending the
                                  // command must return before it stops the service or restarts.
                                  restarted = true;
                                  return std::error_code();
                                }),
            Answer::success(nullptr));
  EXPECT_FALSE(restarted);
}

TEST(UpdateCommands, StatusAndCheckWithoutAKeyAnswerTheStoredStatus) {
  desktop::testing::TestApp t;
  t.app->state.update_state.with([](update::UpdateStatus& s) {
    s.result = "never";
    s.channel = "stable";
  });
  CommandContext context{.app = t.app, .window = std::string(kMainWindow)};
  // Kept to compare with the check's answer: without a key, check_updates returns the stored
  // status and run_check is not reached.
  const Answer stored = update_status(context, Args{});
  EXPECT_EQ(base::json::write_compact(stored.value),
            R"({"enabled":false,"checking":false,"last_check":null,"result":"never",)"
            R"("version":null,"notes":{},"channel":"stable","manual":false})");
  // The test build carries no key.
  EXPECT_EQ(check_updates(context, Args{}), stored);
  // Runs what is queued for the UI thread first, so that a message to the pages would have arrived
  // before the next line finds none.
  t.ui->run_all();
  EXPECT_TRUE(t.views->received().empty());
}

}  // namespace
}  // namespace corvessa::desktop::commands
