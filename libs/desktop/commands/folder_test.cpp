/*
 * Drives the folder commands through the dispatcher with JSON arguments and compares whole reply
 * envelopes, on real folders below a test home directory. Helpers put the app into the state a
 * command expects: a pending sign-in for the first setup, or a saved account for a change of
 * folder. After each successful adoption a test waits for the start it set off, then looks at
 * settings, disk and app state. Dialogs and the opener are fakes that record what they were asked.
 * A derived fixture adds a folder with links leading out of it, for revealing paths.
 */
#include "desktop/commands/folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/json/write.h"
#include "desktop/commands/autostart.h"
#include "desktop/commands/testing/run_command.h"
#include "desktop/settings/settings.h"
#include "desktop/testing/test_app.h"
#include "service/account/binding.h"
#include "service/account/folder_owner.h"
#include "service/account/state_dir.h"
#include "service/testing/service_setup.h"

namespace corvessa::desktop::commands {
namespace {

namespace fs = std::filesystem;
using testing::run_command;

constexpr std::string_view kServer = "https://archivio.example.it";
constexpr std::string_view kEmail = "anna@example.it";

std::string quoted(const fs::path& path) { return base::json::write_compact(path.string()); }

class FolderCommandTest : public ::testing::Test {
 protected:
  FolderCommandTest() { fs::create_directories(home()); }

  fs::path home() const { return *t.paths->home(); }

  // Puts the login straight into the app state, as if the sign-in commands had just succeeded.
  // finish_setup consumes it, so a test that finishes twice has to call this again.
  void sign_in(std::string email = std::string(kEmail)) {
    t.app->state.pending_login.with([&](auto& pending) {
      pending = PendingLogin{.server_url = std::string(kServer), .email = std::move(email)};
    });
  }
  bool signing_in() {
    return t.app->state.pending_login.with([](auto& pending) { return pending.has_value(); });
  }
  // Saves the account and folder that a finished setup would leave, without starting a service.
  // The other settings keep their values.
  void configure(const fs::path& root) {
    ASSERT_TRUE(settings::update(*t.paths, [&](settings::Settings& s) {
      s.server_url = std::string(kServer);
      s.email = std::string(kEmail);
      s.local_root = root.string();
    }));
  }
  settings::Settings saved() const { return settings::load(*t.paths); }

  // The start that adopting a folder set off has ended, here without
  // credentials; it would outlive the test's folders otherwise.
  void start_settled() {
    // Waits only for the slot to leave Starting, whatever the outcome; these tests look at what
    // the command left behind, not at a running service.
    EXPECT_TRUE(service::testing::ServiceSetup::eventually([&] {
      return t.app->state.slot.with(
          [](Slot& slot) { return !std::holds_alternative<slot::Starting>(slot); });
    }));
  }

  // Creates the parents too, so one call is enough to make a folder that is not empty.
  static void put_file(const fs::path& file, std::string_view content = "ciao") {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << content;
  }
  // A folder holding someone's files and no marker of the client.
  static void foreign(const fs::path& folder) { put_file(folder / "nota.txt"); }

  std::string envelope(std::string_view command, const std::string& args = "{}") {
    return run_command(t.app, command, args).envelope();
  }
  // Sends only the folder, so optional arguments such as the confirmation are absent.
  std::string envelope_for(std::string_view command, const fs::path& root) {
    return envelope(command, R"({"localRoot":)" + quoted(root) + "}");
  }

  desktop::testing::TestApp t;
};

// The folder holds a stranger's file and is proposed all the same, because there is no account to
// check it for.
TEST_F(FolderCommandTest, DefaultFolderWithoutASignInIsTheHomeFolderUnchecked) {
  foreign(home() / "Corvessa");
  EXPECT_EQ(envelope("default_folder"), R"({"ok":)" + quoted(home() / "Corvessa") + "}");
}

TEST_F(FolderCommandTest, DefaultFolderWithoutAHomeFolderIsNull) {
  // Even with a sign-in pending there is no place to put a proposal, which is an answer of null
  // and not an error.
  t.paths->home_.reset();
  sign_in();
  EXPECT_EQ(envelope("default_folder"), R"({"ok":null})");
}

// Each step occupies the folder just proposed and expects the next one: the plain name, the name
// with the e-mail, then the same with a number from 2 upwards.
TEST_F(FolderCommandTest, DefaultFolderSkipsTakenFoldersInOrder) {
  sign_in();
  EXPECT_EQ(envelope("default_folder"), R"({"ok":)" + quoted(home() / "Corvessa") + "}");

  foreign(home() / "Corvessa");
  const std::string named = "Corvessa - anna@example.it";
  EXPECT_EQ(envelope("default_folder"), R"({"ok":)" + quoted(home() / named) + "}");

  foreign(home() / named);
  EXPECT_EQ(envelope("default_folder"), R"({"ok":)" + quoted(home() / (named + " 2")) + "}");

  // A folder that only holds desktop litter is as good as a new one.
  put_file(home() / (named + " 2") / "Thumbs.db");
  EXPECT_EQ(envelope("default_folder"), R"({"ok":)" + quoted(home() / (named + " 2")) + "}");

  // Fills the numbers 2 to 99, which uses up the candidates. The answer returns to the plain name
  // although that folder is occupied as well.
  for (int n = 2; n <= 99; ++n) foreign(home() / (named + " " + std::to_string(n)));
  EXPECT_EQ(envelope("default_folder"), R"({"ok":)" + quoted(home() / "Corvessa") + "}");
}

TEST_F(FolderCommandTest, DefaultFolderReplacesWhatNoFolderNameMayHold) {
  foreign(home() / "Corvessa");
  // The slash, the colon and the control character each become one underscore, so "anna/b:c\x01"
  // gives "anna_b_c_". The hex escape ends at "@", which is no hex digit.
  sign_in("anna/b:c\x01@example.it");
  EXPECT_EQ(envelope("default_folder"),
            R"({"ok":)" + quoted(home() / "Corvessa - anna_b_c_@example.it") + "}");
}

TEST_F(FolderCommandTest, SetupCheckAcceptsOnlyFoldersTheFirstSetupMayTake) {
  const fs::path litter = home() / "Ordinata";
  // Files that desktops leave behind, and the client's own staging folder, do not make a folder
  // count as occupied.
  for (const char* name : {"Thumbs.db", ".DS_Store", "desktop.ini", ".~sync-staging/dl-1"}) {
    put_file(litter / name);
  }
  foreign(home() / "Piena");
  const fs::path other = home() / "Altrui";
  foreign(other);
  // Same e-mail but another server: the marker makes this a different account, so the folder is in
  // use and not merely full.
  const service::account::FolderOwner owner{.server_url = "https://altro.example.it",
                                            .email = std::string(kEmail)};
  ASSERT_TRUE(owner.write(other.string()));

  const std::string kLocalFolder = R"({"err":{"kind":"local_folder"}})";
  struct Case {
    fs::path root;
    std::string answer;
  };
  // The refusal covers "/usr" itself but not a new folder deep below it. Missing folders are
  // accepted with missing parents, and checking does not create them.
  const Case cases[] = {
      {"relativa/Corvessa", kLocalFolder},
      {"/", kLocalFolder},
      {home(), kLocalFolder},
      {"/usr", kLocalFolder},
      {*t.paths->data_dir() / "dentro", kLocalFolder},
      {*t.paths->config_dir(), kLocalFolder},
      {"/usr/share/corvessa-di-prova", R"({"ok":true})"},
      {home() / "Nuova" / "Sotto", R"({"ok":true})"},
      {litter, R"({"ok":true})"},
      {home() / "Piena", R"({"err":{"kind":"folder_not_empty"}})"},
      {other, R"({"err":{"kind":"folder_in_use"}})"},
  };
  // Without a sign-in even the root directory is answered with login_required, since the account
  // is looked for before the folder.
  EXPECT_EQ(envelope_for("check_setup_folder", "/"), R"({"err":{"kind":"login_required"}})");
  sign_in();
  for (const Case& c : cases) {
    EXPECT_EQ(envelope_for("check_setup_folder", c.root), c.answer) << c.root;
  }
}

// A missing folder followed by "..", a trailing separator or a link: the
// refusals and the owner rules see the folder the path leads to.
TEST_F(FolderCommandTest, EveryCommandSeesTheFolderThePathLeadsTo) {
  // Both kinds of account are set up, because the setup commands read the pending login and the
  // change commands read the settings. Otherwise a reply could be login_required and hide the
  // folder's own refusal.
  configure(home() / "Corvessa");
  sign_in();
  put_file(home() / "privato.txt");
  const fs::path other = home() / "Altrui";
  foreign(other);
  {
    // Another account's state is recorded for this folder, so it counts as in use even though it
    // carries no marker. The block closes the state before the commands run.
    auto state = service::account::open_state(
        t.paths->data_dir()->string(),
        service::account::Binding::normalised(kServer, "bruno@example.it", other.string()));
    ASSERT_TRUE(state.has_value());
  }
  fs::create_directory_symlink(home(), home() / "casa");
  fs::create_directory_symlink(*t.paths->data_dir(), home() / "dati");

  const std::string kLocalFolder = R"({"err":{"kind":"local_folder"}})";
  const std::string kInUse = R"({"err":{"kind":"folder_in_use"}})";
  const std::string nothing = (home() / "nessuna").string();
  struct Case {
    std::string root;
    std::string answer;
  };
  // Each path must be judged by where it ends up. "nessuna//altra/../.." steps back twice and is
  // the home folder, "casa/nessuna/.." reaches it through a link, and "dati/nessuna" lies inside
  // the data directory. None of "nessuna" exists, so resolving must cope with missing parts.
  const Case cases[] = {
      {nothing + "/..", kLocalFolder},
      {nothing + "/../", kLocalFolder},
      {nothing + "//altra/../..", kLocalFolder},
      {home().string() + "/./nessuna/../.", kLocalFolder},
      {home().string() + "//", kLocalFolder},
      {(home() / "casa").string(), kLocalFolder},
      {(home() / "casa" / "nessuna").string() + "/..", kLocalFolder},
      {(home() / "dati" / "nessuna").string(), kLocalFolder},
      {"/etc/nessuna/..", kLocalFolder},
      {"/tmp/nessuna/..", kLocalFolder},
      {"/nessuna/..", kLocalFolder},
      {(*t.paths->config_dir() / "nessuna").string() + "/..", kLocalFolder},
      {(other / "nessuna").string() + "/..", kInUse},
      {other.string() + "/", kInUse},
  };
  for (const char* command :
       {"check_setup_folder", "check_change_folder", "finish_setup", "change_folder"}) {
    // The confirmation is given throughout, so a refusal cannot come from its absence: the user's
    // word does not override these rules.
    for (const Case& c : cases) {
      EXPECT_EQ(envelope(command, R"({"localRoot":)" + base::json::write_compact(c.root) +
                                      R"(,"confirmUnknownOwner":true})"),
                c.answer)
          << command << " " << c.root;
    }
  }
  // The refusals left no trace: no folder was created on the way, the configured folder is the old
  // one, and the sign-in is still there for another try.
  EXPECT_FALSE(fs::exists(home() / "nessuna"));
  EXPECT_FALSE(fs::exists(other / "nessuna"));
  EXPECT_EQ(saved().local_root, (home() / "Corvessa").string());
  EXPECT_TRUE(signing_in());
}

TEST_F(FolderCommandTest, TheFolderIsKeptInTheFormEveryCheckSaw) {
  sign_in();
  // The path climbs back out of "parte", so "Nuova" is created and saved, and "parte" must not
  // appear on disk.
  EXPECT_EQ(envelope_for("finish_setup", home().string() + "/Nuova/parte/../"), R"({"ok":null})");
  start_settled();
  EXPECT_EQ(saved().local_root, (home() / "Nuova").string());
  EXPECT_TRUE(fs::is_directory(home() / "Nuova"));
  EXPECT_FALSE(fs::exists(home() / "Nuova" / "parte"));

  // Doubled separators, "." and the trailing slash are gone from the saved value too.
  EXPECT_EQ(envelope_for("change_folder", home().string() + "//Altra/./"), R"({"ok":null})");
  start_settled();
  EXPECT_EQ(saved().local_root, (home() / "Altra").string());
}

TEST_F(FolderCommandTest, ChangeCheckTellsWhetherTheUserMustConfirm) {
  // No account is configured yet, which is reported before the folder is looked at.
  EXPECT_EQ(envelope_for("check_change_folder", home() / "Nuova"),
            R"({"err":{"kind":"login_required"}})");
  configure(home() / "Corvessa");
  foreign(home() / "Piena");
  const fs::path litter = home() / "Ordinata";
  put_file(litter / ".DS_Store");

  // True stands for no confirmation needed, as for a missing folder or one with only litter. The
  // full folder gives false, a question for the user, while a relative path is a real error.
  EXPECT_EQ(envelope_for("check_change_folder", home() / "Nuova"), R"({"ok":true})");
  EXPECT_EQ(envelope_for("check_change_folder", litter), R"({"ok":true})");
  EXPECT_EQ(envelope_for("check_change_folder", home() / "Piena"), R"({"ok":false})");
  EXPECT_EQ(envelope_for("check_change_folder", "relativa"), R"({"err":{"kind":"local_folder"}})");
}

TEST_F(FolderCommandTest, ChangeFolderOfUnknownOwnerNeedsTheUsersWord) {
  configure(home() / "Corvessa");
  const fs::path target = home() / "Piena";
  foreign(target);
  // An old entry is planted so that its absence at the end shows the activity was emptied by the
  // change.
  t.app->state.activity.with([](auto& activity) { activity.push_back(Logged{}); });

  // Without the confirmation the command fails and the settings must still name the old folder.
  // The same call with the confirmation then succeeds.
  EXPECT_EQ(envelope_for("change_folder", target), R"({"err":{"kind":"folder_unknown_owner"}})");
  EXPECT_EQ(saved().local_root, (home() / "Corvessa").string());

  EXPECT_EQ(envelope("change_folder",
                     R"({"localRoot":)" + quoted(target) + R"(,"confirmUnknownOwner":true})"),
            R"({"ok":null})");
  start_settled();
  EXPECT_EQ(saved().local_root, target.string());
  EXPECT_EQ(saved().server_url, std::string(kServer));
  EXPECT_TRUE(t.app->state.activity.with([](auto& activity) { return activity.empty(); }));
}

TEST_F(FolderCommandTest, ChangeFolderCreatesANewFolderWithItsParents) {
  configure(home() / "Corvessa");
  // Neither "Archivi" nor the folder inside it exists beforehand.
  const fs::path target = home() / "Archivi" / "Corvessa";
  EXPECT_EQ(envelope_for("change_folder", target), R"({"ok":null})");
  start_settled();
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_EQ(saved().local_root, target.string());
}

TEST_F(FolderCommandTest, FinishSetupWritesTheAccountAndAsksForTheFirstChoice) {
  // Set beforehand, so that finding it absent afterwards proves that the setup cleared it.
  ASSERT_TRUE(settings::update(*t.paths, [](settings::Settings& s) { s.wiped = true; }));
  sign_in();
  const fs::path root = home() / "Corvessa";
  EXPECT_EQ(envelope_for("finish_setup", root), R"({"ok":null})");
  start_settled();

  EXPECT_TRUE(fs::is_directory(root));
  const settings::Settings after = saved();
  EXPECT_EQ(after.server_url, std::string(kServer));
  EXPECT_EQ(after.last_server_url, std::string(kServer));
  EXPECT_EQ(after.email, std::string(kEmail));
  EXPECT_EQ(after.local_root, root.string());
  EXPECT_EQ(after.wiped, std::nullopt);
  // The value was absent before, and setup turns it into an explicit false.
  EXPECT_EQ(after.welcome_shown, false);
  // The request for the first choice is left in the data directory as this file, which outlives
  // the start that fails for lack of credentials.
  EXPECT_TRUE(fs::exists(*t.paths->data_dir() / "prima-scelta.json"));
  EXPECT_FALSE(signing_in());
}

// The account synchronised `root` before, and the disk it lies on is gone.
void synchronised_then_unmounted(const fs::path& data_dir, const fs::path& root) {
  fs::create_directories(root);
  {
    // The state is closed at the end of this block, before the folder is removed. Its record stays
    // in the data directory, and that is what later tells a vanished folder from a new one.
    auto state = service::account::open_state(
        data_dir.string(), service::account::Binding::normalised(kServer, kEmail, root.string()));
    ASSERT_TRUE(state.has_value());
  }
  fs::remove_all(root);
}

TEST_F(FolderCommandTest, AnUnmountedFolderOfTheAccountIsNotMadeAgainEmpty) {
  const fs::path root = home() / "nas" / "Corvessa";
  synchronised_then_unmounted(*t.paths->data_dir(), root);
  sign_in();
  // Setup succeeds and saves the path without creating it; the absence is left for the start to
  // report.
  EXPECT_EQ(envelope_for("finish_setup", root), R"({"ok":null})");
  start_settled();
  EXPECT_FALSE(fs::exists(root));
  EXPECT_EQ(saved().local_root, root.string());

  // Nor when the user moves back to it.
  configure(home() / "Corvessa");
  EXPECT_EQ(envelope("change_folder",
                     R"({"localRoot":)" + quoted(root) + R"(,"confirmUnknownOwner":true})"),
            R"({"ok":null})");
  start_settled();
  EXPECT_FALSE(fs::exists(root));
  EXPECT_EQ(saved().local_root, root.string());
}

TEST_F(FolderCommandTest, FinishSetupKeepsAWelcomeAlreadyShown) {
  ASSERT_TRUE(settings::update(*t.paths, [](settings::Settings& s) { s.welcome_shown = true; }));
  sign_in();
  EXPECT_EQ(envelope_for("finish_setup", home() / "Corvessa"), R"({"ok":null})");
  // Setup fills in only a missing value, so a welcome the user has seen is not shown again.
  start_settled();
  EXPECT_EQ(saved().welcome_shown, true);
}

TEST_F(FolderCommandTest, FinishSetupTouchesAutostartOnlyWhenAsked) {
  struct Case {
    bool before;
    std::string autostart;
    bool after;
  };
  // Null must keep either state, and an explicit value must win over the opposite one. The pending
  // sign-in is renewed in each round because finish_setup uses it up.
  const Case cases[] = {
      {true, "null", true}, {false, "null", false}, {false, "true", true}, {true, "false", false}};
  for (const Case& c : cases) {
    set_autostart_impl(*t.app, c.before);
    ASSERT_EQ(autostart_enabled(*t.app), c.before);
    sign_in();
    EXPECT_EQ(envelope("finish_setup", R"({"localRoot":)" + quoted(home() / "Corvessa") +
                                           R"(,"autostart":)" + c.autostart + "}"),
              R"({"ok":null})");
    start_settled();
    EXPECT_EQ(autostart_enabled(*t.app), c.after) << c.before << " " << c.autostart;
  }
}

// The checks come before the sign-in is taken, so the user can pick another folder without signing
// in again, and no account is written.
TEST_F(FolderCommandTest, FinishSetupThatFailsItsChecksKeepsTheSignIn) {
  sign_in();
  foreign(home() / "Piena");
  EXPECT_EQ(envelope_for("finish_setup", home() / "Piena"),
            R"({"err":{"kind":"folder_not_empty"}})");
  EXPECT_TRUE(signing_in());
  EXPECT_EQ(saved().server_url, std::nullopt);
}

TEST_F(FolderCommandTest, FinishSetupThatCannotCreateTheFolderHasTakenTheSignIn) {
  sign_in();
  // A regular file stands where a parent folder would have to be. The checks let the missing path
  // through, and only the creation fails.
  put_file(home() / "file");
  EXPECT_EQ(envelope_for("finish_setup", home() / "file" / "Corvessa"),
            R"({"err":{"kind":"local_folder"}})");
  // The first attempt already took the login before it tried to create the folder, so even a good
  // folder now needs a new sign-in.
  EXPECT_EQ(envelope_for("finish_setup", home() / "Corvessa"),
            R"({"err":{"kind":"login_required"}})");
}

TEST_F(FolderCommandTest, PickFolderAnswersOnlyLocalFolders) {
  struct Case {
    std::optional<std::string> dialog;
    std::string answer;
  };
  // The chooser answers with addresses. "%20" is decoded to a space, and an empty host or
  // "localhost" means this computer. Another host, another scheme and a cancelled dialog all give
  // null.
  const Case cases[] = {
      {"file:///home/anna/I%20miei%20file", R"({"ok":"/home/anna/I miei file"})"},
      {"file://localhost/home/anna", R"({"ok":"/home/anna"})"},
      {"file://nas/condivisa", R"({"ok":null})"},
      {"smb://nas/condivisa", R"({"ok":null})"},
      {std::nullopt, R"({"ok":null})"},
  };
  for (const Case& c : cases) {
    t.dialogs->answer_folder(c.dialog);
    EXPECT_EQ(envelope("pick_folder"), c.answer) << c.dialog.value_or("cancelled");
  }
  // One question for each case: a refused address does not open the dialog a second time.
  EXPECT_EQ(t.dialogs->folder_asked(), 5);
}

TEST_F(FolderCommandTest, PickFolderOpensTitledInTheSyncedFolderOrElseAtHome) {
  fs::create_directories(home() / "Corvessa");
  struct Case {
    std::optional<fs::path> synced;
    std::string language;
    fs::path start;
    std::string title;
  };
  const Case cases[] = {
      // A first setup, nothing chosen yet.
      {std::nullopt, "it", home(), "La cartella sul computer"},
      {home() / "Corvessa", "it", home() / "Corvessa", "La cartella sul computer"},
      {home() / "Corvessa", "en", home() / "Corvessa", "The folder on this computer"},
      // An unmounted disk's folder cannot be shown.
      {home() / "Disco" / "Corvessa", "en", home(), "The folder on this computer"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(settings::update(*t.paths, [&](settings::Settings& s) {
      // The first case clears the folder explicitly, so each round depends only on its own row.
      s.local_root = c.synced ? std::optional(c.synced->string()) : std::nullopt;
      s.language = c.language;
    }));
    EXPECT_EQ(envelope("pick_folder"), R"({"ok":null})");
    const auto request = t.dialogs->folder_requests().back();
    EXPECT_EQ(request.start, c.start) << c.synced.value_or("none").string();
    EXPECT_EQ(request.title, c.title) << c.language;
  }
}

TEST_F(FolderCommandTest, OpenFolderOpensTheConfiguredFolderOnly) {
  EXPECT_EQ(envelope("open_folder"), R"({"ok":null})");
  EXPECT_TRUE(t.opener->opened().empty());
  configure(home() / "Corvessa");
  // The opener records the attempt even though it fails, and the command still answers ok, because
  // a failure to open is shown as a notification.
  t.opener->fail_to_start();
  EXPECT_EQ(envelope("open_folder"), R"({"ok":null})");
  EXPECT_EQ(t.opener->opened(), std::vector<std::string>{(home() / "Corvessa").string()});
}

class RevealPathTest : public FolderCommandTest {
 protected:
  // The base class has already created the home folder, and root and outside are initialised
  // before this body runs although they are declared further down. The two links lead out of the
  // folder, one to a directory and one to a file.
  RevealPathTest() {
    put_file(root / "Documenti" / "lettera.txt");
    put_file(outside / "segreto.txt");
    fs::create_directory_symlink(outside, root / "fuori");
    fs::create_symlink(outside / "segreto.txt", root / "scorciatoia.txt");
    configure(root);
  }

  void reveal(std::string_view path) {
    // The answer is ok whether the path is shown, replaced by a folder or refused, so the tests
    // have to look at what the opener was asked.
    EXPECT_EQ(envelope("reveal_path", R"({"path":)" + base::json::write_compact(path) + "}"),
              R"({"ok":null})");
  }

  const fs::path root = home() / "Corvessa";
  const fs::path outside = home() / "Privata";
};

TEST_F(RevealPathTest, ShowsAnItemOfTheFolderOrTheNearestFolderStillThere) {
  reveal("Documenti/lettera.txt");
  reveal("Documenti/./lettera.txt");
  // An empty path stands for the synchronised folder itself.
  reveal("");
  EXPECT_EQ(t.opener->revealed(),
            (std::vector<fs::path>{root / "Documenti" / "lettera.txt",
                                   root / "Documenti" / "lettera.txt", root}));
  // Missing items are opened at the closest existing ancestor: "Documenti" for the first, and the
  // root for the second, whose parent is gone too.
  reveal("Documenti/Vecchi/tolto.txt");
  reveal("Sparita/tolto.txt");
  EXPECT_EQ(t.opener->opened(),
            (std::vector<std::string>{(root / "Documenti").string(), root.string()}));
}

TEST_F(RevealPathTest, NothingOutsideTheFolderIsEverShown) {
  // Covers climbing out with "..", an absolute path and links that leave the folder.
  // "./Documenti/lettera.txt" names an item inside, yet a leading "." is refused, unlike the "."
  // in the middle that the test above accepts.
  const std::vector<std::string> paths{
      "../Privata/segreto.txt",  "Documenti/../../Privata",
      "./Documenti/lettera.txt", (outside / "segreto.txt").string(),
      "fuori/segreto.txt",       "fuori",
      "scorciatoia.txt"};
  for (const std::string& path : paths) reveal(path);
  EXPECT_TRUE(t.opener->revealed().empty());
  EXPECT_TRUE(t.opener->opened().empty());

  // A gone item behind a link that leads out opens the folder itself.
  reveal("fuori/tolto.txt");
  EXPECT_TRUE(t.opener->revealed().empty());
  // The search for an existing parent passes over "fuori", since it leads outside, and stops at
  // the root.
  EXPECT_EQ(t.opener->opened(), std::vector<std::string>{root.string()});
}

TEST_F(RevealPathTest, WithoutAFolderNothingIsShown) {
  // The files are still on disk; only the setting is gone, and that alone is enough to refuse.
  ASSERT_TRUE(settings::update(*t.paths, [](settings::Settings& s) { s.local_root.reset(); }));
  reveal("Documenti/lettera.txt");
  EXPECT_TRUE(t.opener->revealed().empty());
  EXPECT_TRUE(t.opener->opened().empty());
}

}  // namespace
}  // namespace corvessa::desktop::commands
