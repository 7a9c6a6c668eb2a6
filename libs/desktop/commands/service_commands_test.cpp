/*
 * Runs the commands by name with JSON arguments and compares the envelope a page would get. The
 * test app has no service running, so a success of send_command shows only that the command was
 * let through. Effects are checked where they end up: settings by loading them again, log lines in
 * the log file, and page events after the queued UI work has run.
 */
#include "desktop/commands/service_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/commands/testing/run_command.h"
#include "desktop/settings/settings.h"
#include "desktop/testing/test_app.h"
#include "service/log/logfile.h"
#include "service/testing/log_lines.h"

namespace corvessa::desktop::commands {
namespace {

using testing::run_command;

class ServiceCommandTest : public ::testing::Test {
 protected:
  Answer send(const std::string& command, std::string window = "main") {
    // The command is pasted in as a JSON object, not as a quoted string. The window plays the
    // caller and decides which source is logged.
    return run_command(t.app, "send_command", R"({"command":)" + command + "}", std::move(window));
  }

  desktop::testing::TestApp t;
};

TEST_F(ServiceCommandTest, SendCommandTakesOnlyWhatThePagesSend) {
  // One example for each kind that sent_by_pages accepts; the two lists have to grow together.
  for (const char* command :
       {R"({"command":"sync_now"})", R"({"command":"pause"})", R"({"command":"resume"})",
        R"({"command":"retry_uploads"})", R"({"command":"retry_failed_items"})",
        R"({"command":"resolve_mass_change","id":"m-1","accept":true})",
        R"({"command":"resolve_upload_guard","resume":true})"}) {
    EXPECT_EQ(send(command).envelope(), R"({"ok":null})") << command;
  }
  // Each is written out with its fields: a bad argument is rejected in plain text too, and would
  // satisfy these checks without reaching sent_by_pages.
  for (const char* command :
       {R"({"command":"shutdown"})",
        R"({"command":"set_protection","protection":)"
        R"({"delete_threshold":0,"confirm_deletes":false,"exclusions":[]}})",
        R"({"command":"set_selection","online_only":[],"workspaces":{}})",
        R"({"command":"set_workspace_selected","id":"ws-1","selected":false})",
        R"({"command":"set_share_selected","id":"s-1","selected":false})",
        R"({"command":"set_plesk_backup_selected","selected":true})",
        R"({"command":"plesk_backup_choice","keep":true})", R"({"command":"legal_page_opened"})"}) {
    const Answer answer = send(command);
    EXPECT_FALSE(answer.ok) << command;
    // A plain-text rejection, which the pages never take for a service error.
    EXPECT_NE(answer.value.as_string(), nullptr) << command;
  }
}

TEST_F(ServiceCommandTest, PauseAndResumeAreLoggedWithTheWindowTheyCameFrom) {
  // The log is opened first, so that the lines of the commands below end up in the folder that is
  // read afterwards.
  ASSERT_TRUE(service::logfile::init(t.dir.at("dati/logs")));
  send(R"({"command":"pause"})", "pannello");
  send(R"({"command":"resume"})", "main");
  send(R"({"command":"sync_now"})", "pannello");
  // The blank at the end makes this another name than the panel's, so the line must tell of the
  // main window.
  send(R"({"command":"pause"})", "pannello ");

  const std::vector<std::string> lines = service::testing::log_lines_with(t.dir, "comando");
  // Four commands but three lines: sync_now leaves no "comando" line.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[0].ends_with(" INFO comando Pause da: pannello dell'icona")) << lines[0];
  EXPECT_TRUE(lines[1].ends_with(" INFO comando Resume da: finestra principale")) << lines[1];
  EXPECT_TRUE(lines[2].ends_with(" INFO comando Pause da: finestra principale")) << lines[2];
}

TEST_F(ServiceCommandTest, GetProtectionGivesTheDefaultsAndTheBuiltInRules) {
  // Nothing has been saved yet, so the threshold of 10 is a default. The built-in rules come in a
  // field of their own, apart from the user's list, which starts empty.
  EXPECT_EQ(run_command(t.app, "get_protection").envelope(),
            R"({"ok":{"delete_threshold":10,"confirm_deletes":true,"exclusions":[],)"
            R"("default_exclusions":["~$*",".~lock.*#",".DS_Store","Thumbs.db","desktop.ini",)"
            R"("*.tmp","*.part","*.crdownload",".Trash*","$RECYCLE.BIN","Icon\\r"],)"
            R"("threshold_min":5,"threshold_max":500}})");
}

TEST_F(ServiceCommandTest, SetProtectionCleansTheRulesAndClampsTheThreshold) {
  struct Case {
    std::uint64_t threshold;
    std::vector<std::string> exclusions;
    std::uint64_t saved_threshold;
    std::vector<std::string> saved_exclusions;
  };
  // The limits are 5 and 500, so 0 rises to 5, 5000 falls to 500 and 37 stays. Of the six rules
  // beside 37 three remain: the second is the first again once trimmed and compared without case,
  // ".." and the empty one are dropped, "./" is cut off and the backslash becomes a slash. The
  // last row loses all its rules: two match everything and one has ".." inside.
  const Case cases[] = {
      {0, {}, 5, {}},
      {5000, {"*.iso"}, 500, {"*.iso"}},
      {37,
       {"Backup.BAK", "  backup.bak ", "./node_modules/", "..", "", "build\\out/"},
       37,
       {"Backup.BAK", "node_modules/", "build/out/"}},
      // Only ASCII letters are folded: these are two rules.
      {5,
       {"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
       5,
       {"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9"}},
      {500, {"*", "**/*", "a/../b"}, 500, {}},
  };
  for (const Case& c : cases) {
    base::json::Array typed;
    for (const std::string& e : c.exclusions) typed.emplace_back(e);
    const base::json::Value args = base::json::Object{{"deleteThreshold", c.threshold},
                                                      {"confirmDeletes", false},
                                                      {"exclusions", std::move(typed)}};
    const Answer answer = run_command(t.app, "set_protection", base::json::write_compact(args));
    // Stops the test on an error answer, which lacks the fields that are dereferenced below.
    ASSERT_TRUE(answer.ok) << answer.envelope();
    const settings::Settings saved = settings::load(*t.paths);
    EXPECT_EQ(saved.delete_threshold, c.saved_threshold);
    // The default is true, so false can only come from the save.
    EXPECT_EQ(saved.confirm_deletes, false);
    EXPECT_EQ(saved.exclusions, c.saved_exclusions);
    EXPECT_EQ(*answer.value.find("delete_threshold")->as_unsigned(), c.saved_threshold);
    // Only the count is compared here; the rules themselves were checked in the saved settings.
    EXPECT_EQ(answer.value.find("exclusions")->as_array()->size(), c.saved_exclusions.size());
  }
}

TEST_F(ServiceCommandTest, SetProtectionThatCannotSaveChangesNothing) {
  // A plain file where the settings folder belongs makes the save fail even for root, whom
  // permissions would not stop.
  t.dir.write("config", "un file, non una cartella");
  const Answer answer =
      run_command(t.app, "set_protection",
                  R"({"deleteThreshold":50,"confirmDeletes":false,"exclusions":["*.iso"]})");
  EXPECT_EQ(answer.envelope(), R"({"err":{"kind":"internal"}})");
  // nullopt means that no threshold was ever saved; a default would show only in get_protection.
  EXPECT_EQ(settings::load(*t.paths).delete_threshold, std::nullopt);
}

TEST_F(ServiceCommandTest, SetProtectionRefusesANegativeThreshold) {
  // A negative number does not fit the unsigned argument, so it is rejected in plain text and not
  // raised to the minimum of 5.
  const Answer answer = run_command(
      t.app, "set_protection", R"({"deleteThreshold":-1,"confirmDeletes":true,"exclusions":[]})");
  EXPECT_FALSE(answer.ok);
  EXPECT_NE(answer.value.as_string(), nullptr);
  EXPECT_EQ(settings::load(*t.paths).delete_threshold, std::nullopt);
}

TEST_F(ServiceCommandTest, OnlyTheTwoReviewScreensCanBeOpened) {
  // Names are matched exactly: the wrong case, the unknown screen and the trailing blank are all
  // answered with null, and only the fourth name opens something.
  for (const char* screen : {"Mass_change", "settings", "mass_change ", "upload_guard"}) {
    EXPECT_EQ(run_command(t.app, "open_protection_dialog",
                          std::string(R"({"screen":")") + screen + R"("})")
                  .envelope(),
              R"({"ok":null})");
  }
  // The navigation waits in the UI queue; before this call the views would have received nothing.
  t.ui->run_all();
  ASSERT_EQ(t.views->received().size(), 1u);
  EXPECT_EQ(t.views->received()[0].name, "navigate");
  EXPECT_EQ(t.views->received()[0].payload, base::json::Value("upload_guard"));
}

TEST_F(ServiceCommandTest, WithoutAServiceTheReadsAreEmpty) {
  // With nothing configured the status still has all its fields, null where there is nothing to
  // tell.
  EXPECT_EQ(run_command(t.app, "status").envelope(),
            R"({"ok":{"configured":false,"starting":false,"status":null,"error":null}})");
  EXPECT_EQ(run_command(t.app, "pending_mass_changes").envelope(), R"({"ok":[]})");
  EXPECT_TRUE(run_command(t.app, "selection_view").ok);
}

}  // namespace
}  // namespace corvessa::desktop::commands
