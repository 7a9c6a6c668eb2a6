/*
 * Checks the autostart entry at three levels: the escaping of a program path, the rewriting of an
 * entry's text, and the file written in a temporary configuration home through the commands. For
 * paths with special characters the file is read back with GLib, undoing each layer of escaping,
 * and the result must be the path that went in. The session tests share a fixture that makes the
 * process look like an AppImage, and they change its environment or folders before they call the
 * commands.
 */
#include "desktop/linux/autostart.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "desktop/commands/autostart.h"
#include "desktop/testing/scoped_env.h"
#include "desktop/testing/test_app.h"

namespace corvessa::desktop::linux {
namespace {

// The path holds a space but has no quotes, and the last line has no line feed; refreshed_entry
// changes both.
constexpr char kFacilityEntry[] =
    "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Corvessa\n"
    "Comment=Corvessa startup script\nExec=/home/u/My Apps/Corvessa.AppImage --minimized\n"
    "StartupNotify=false\nTerminal=false";

TEST(AutostartExec, QuotesEscapesAndDoublesPercentSignsAsTheFormatAsks) {
  struct Case {
    const char* program;
    const char* expected;
  };
  // The raw strings show the file's own bytes. Two escapings add up: quoting turns $ into \$, and
  // the key file's string escape doubles that backslash, so \\$ is written. A backslash in the
  // path becomes two and then four. A percent sign is doubled without calling for quotes.
  const Case cases[] = {
      {"/usr/bin/corvessa", "/usr/bin/corvessa"},
      {"/home/u/My Apps/Corvessa.AppImage", R"("/home/u/My Apps/Corvessa.AppImage")"},
      {"/opt/100%/corvessa", "/opt/100%%/corvessa"},
      {"/opt/a b%/corvessa", R"("/opt/a b%%/corvessa")"},
      {"/opt/it's/corvessa", R"("/opt/it's/corvessa")"},
      {"/opt/$HOME/corvessa", R"("/opt/\\$HOME/corvessa")"},
      {"/opt/say \"hi\"/c", R"("/opt/say \\"hi\\"/c")"},
      {"/opt/`x`/c", R"("/opt/\\`x\\`/c")"},
      {"/opt/back\\slash/c", R"("/opt/back\\\\slash/c")"},
      {"/opt/tab\there/c", R"("/opt/tab\there/c")"},
  };
  for (const Case& c : cases) EXPECT_EQ(exec_argument(c.program), c.expected) << c.program;
}

TEST(AutostartRefresh, RewritesTheCommentAndTheExecLineOfTheProgramOnly) {
  EXPECT_EQ(refreshed_entry(kFacilityEntry, "Avvia Corvessa", "/home/u/My Apps/Corvessa.AppImage"),
            "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Corvessa\n"
            "Comment=Avvia Corvessa\nExec=\"/home/u/My Apps/Corvessa.AppImage\" --minimized\n"
            "StartupNotify=false\nTerminal=false\n");

  struct Case {
    const char* what;
    const char* text;
    std::optional<std::string_view> program;
    const char* expected;
  };
  // With the program "/a b", the line for "/a bc" goes on with a letter where a space or the end
  // is needed, so it counts as another program's and is left alone. Without a program no Exec line
  // is touched, while the comment is still replaced.
  const Case cases[] = {
      {"a path with nothing special stays", "Exec=/usr/bin/corvessa --minimized",
       "/usr/bin/corvessa", "Exec=/usr/bin/corvessa --minimized\n"},
      {"the path alone", "Exec=/a b", "/a b", "Exec=\"/a b\"\n"},
      {"another program that begins alike", "Exec=/a bc --minimized", "/a b",
       "Exec=/a bc --minimized\n"},
      {"no program known", "Exec=/a b --minimized", std::nullopt, "Exec=/a b --minimized\n"},
      {"carriage returns go, a final line feed stays single", "Comment=old\r\nName=C\r\n",
       std::nullopt, "Comment=new\nName=C\n"},
      {"empty lines kept", "A=1\n\nB=2", std::nullopt, "A=1\n\nB=2\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(refreshed_entry(c.text, "new", c.program), c.expected) << c.what;
  }
  // Refreshing twice changes nothing more.
  const std::string once =
      refreshed_entry(kFacilityEntry, "x", "/home/u/My Apps/Corvessa.AppImage");
  // After the first pass the path begins with a quote, so the line no longer matches the bare
  // program and is not quoted a second time.
  EXPECT_EQ(refreshed_entry(once, "x", "/home/u/My Apps/Corvessa.AppImage"), once);
}

// A session whose configuration home is a temporary folder, running as an
// AppImage.
class AutostartSession : public ::testing::Test {
 protected:
  // The entry's folder is found from the parent of the configuration folder, so config_ must lie
  // one level below "home/.config" for entry_path() to name the right file.
  AutostartSession() {
    t.paths->config_ = t.dir.at("home/.config/it.corvessa.desktop");
    env.set("APPIMAGE", "/home/u/My Apps/Corvessa.AppImage");
    // The image is mounted where this program lies.
    env.set("APPDIR", self().parent_path().string());
  }

  static std::filesystem::path self() { return std::filesystem::read_symlink("/proc/self/exe"); }

  std::string entry_path() { return t.dir.at("home/.config/autostart/Corvessa.desktop"); }
  std::string entry() { return t.dir.read("home/.config/autostart/Corvessa.desktop"); }
  // Replaces the whole settings file, so a later call overrides the language of an earlier one.
  // The stream is a temporary that closes at the end of the statement, before anything reads the
  // file.
  void set_language(std::string_view lang) {
    std::filesystem::create_directories(*t.paths->config_);
    std::ofstream(*t.paths->config_ / "impostazioni.json") << R"({"language":")" << lang << R"("})";
  }

  testing::TestApp t;
  testing::ScopedEnv env;
};

TEST_F(AutostartSession, SwitchedOnTheEntryStartsTheProgramHiddenWithATranslatedComment) {
  set_language("it");
  commands::set_autostart_impl(*t.app, true);
  EXPECT_TRUE(commands::autostart_enabled(*t.app));
  // The translated comment and the last line feed come from refreshed_entry; enable() alone writes
  // an English comment and no final line feed.
  EXPECT_EQ(entry(),
            "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Corvessa\n"
            "Comment=Avvia Corvessa nell'area di notifica all'accesso\n"
            "Exec=\"/home/u/My Apps/Corvessa.AppImage\" --minimized\n"
            "StartupNotify=false\nTerminal=false\n");

  // At the next start, in the language chosen since.
  set_language("en");
  refresh_autostart(*t.app);
  EXPECT_NE(entry().find("\nComment=Start Corvessa in the notification area at sign-in\n"),
            std::string::npos);
}

// The first check covers the whole "home/.config" folder: enable() would create it, so its absence
// shows that refresh_autostart returned before writing.
TEST_F(AutostartSession, SwitchedOffTheEntryIsNeitherReadNorWritten) {
  refresh_autostart(*t.app);
  EXPECT_FALSE(t.dir.exists("home/.config"));

  commands::set_autostart_impl(*t.app, true);
  commands::set_autostart_impl(*t.app, false);
  EXPECT_FALSE(t.dir.exists("home/.config/autostart/Corvessa.desktop"));
  EXPECT_FALSE(commands::autostart_enabled(*t.app));
  // Nothing to remove is no failure.
  commands::set_autostart_impl(*t.app, false);
}

// The answer is the state of the file after the call, not an echo of success: switching off with
// no entry there answers false as well.
TEST_F(AutostartSession, TheCommandAnswersWhetherTheEntryIsThereAfterwards) {
  auto run = [&](bool enabled) {
    const std::vector<ArgSpec> specs{{"enabled", ArgType::kBool}};
    // Goes through decode_args and a command context, so the argument's name and type are checked
    // along with the command.
    auto args = decode_args("set_autostart", specs, base::json::Object{{"enabled", enabled}});
    CommandContext context{.app = t.app, .window = "main"};
    return commands::set_autostart(context, *args);
  };
  EXPECT_EQ(run(false), Answer::success(false));
  EXPECT_EQ(run(true), Answer::success(true));
  EXPECT_TRUE(t.dir.exists("home/.config/autostart/Corvessa.desktop"));
  EXPECT_EQ(run(false), Answer::success(false));
}

// Switching on must get by without an entry to write to, and the question whether autostart is on
// is answered with no.
TEST_F(AutostartSession, WithoutAConfigurationFolderThereIsNoEntry) {
  t.paths->config_.reset();
  EXPECT_FALSE(AutostartEntry::of_session(*t.paths).has_value());
  commands::set_autostart_impl(*t.app, true);
  EXPECT_FALSE(commands::autostart_enabled(*t.app));
}

TEST_F(AutostartSession, AnEntryThatCannotBeWrittenIsNotEnabled) {
  t.dir.mkdir("home");
  // A plain file stands where the folder should be, so "autostart" cannot be created inside it.
  // enable() ignores that error and fails at the write that follows.
  t.dir.write("home/.config", "a file where the folder would be");
  commands::set_autostart_impl(*t.app, true);
  EXPECT_FALSE(commands::autostart_enabled(*t.app));
}

TEST_F(AutostartSession, WithoutAnAppImageTheRunningProgramIsStarted) {
  // An empty APPIMAGE counts as unset, even though APPDIR still names the folder this program runs
  // from.
  env.set("APPIMAGE", "");
  EXPECT_EQ(AutostartEntry::of_session(*t.paths)->program(),
            std::filesystem::read_symlink("/proc/self/exe").string());
}

// APPIMAGE keeps the fixture's value throughout, so APPDIR alone decides each case.
TEST_F(AutostartSession, AnAppImageInheritedFromAnotherProgramIsNotStarted) {
  struct Case {
    const char* what;
    std::optional<std::string> appdir;
  };
  const Case cases[] = {
      {"no APPDIR", std::nullopt},
      {"another image's APPDIR", t.dir.at("altra-immagine")},
      {"an empty APPDIR", ""},
  };
  for (const Case& c : cases) {
    env.set("APPDIR", c.appdir);
    EXPECT_EQ(AutostartEntry::of_session(*t.paths)->program(), self().string()) << c.what;
    commands::set_autostart_impl(*t.app, true);
    // The path is expected without quotes or escapes, so the test program must lie in a folder
    // whose path holds no reserved character and no percent sign.
    EXPECT_NE(entry().find("\nExec=" + self().string() + " --minimized\n"), std::string::npos)
        << c.what << ": " << entry();
  }
}

// The program path, read back as the desktop does: through the key file's
// string escapes, the Exec line's quoting and its field codes.
std::optional<std::string> program_started_by(const std::string& file) {
  GKeyFile* keys = g_key_file_new();
  std::optional<std::string> program;
  gchar* exec = nullptr;
  if (g_key_file_load_from_file(keys, file.c_str(), G_KEY_FILE_NONE, nullptr)) {
    // Undoes the outer layer, the string escapes: "\\$" in the file becomes "\$", and "\n" becomes
    // a line feed.
    exec = g_key_file_get_string(keys, "Desktop Entry", "Exec", nullptr);
  }
  gchar** argv = nullptr;
  // Undoes the quoting: "\$" inside double quotes becomes "$", and a quoted path with spaces stays
  // one argument.
  if (exec != nullptr && g_shell_parse_argv(exec, nullptr, &argv, nullptr)) {
    std::string first = argv[0];
    // Going on one past the kept percent sign stops it from pairing again: "%%%%" becomes "%%",
    // not "%".
    for (std::size_t at = first.find("%%"); at != std::string::npos;
         at = first.find("%%", at + 1)) {
      first.erase(at, 1);
    }
    if (argv[1] != nullptr && std::string_view(argv[1]) == kAutostartArgument &&
        argv[2] == nullptr) {
      program = first;
    }
  }
  // Both pointers may still be null here, which g_strfreev and g_free accept.
  g_strfreev(argv);
  g_free(exec);
  g_key_file_unref(keys);
  return program;
}

// desktop-file-validate's verdict: its output, empty for a valid entry.
std::optional<std::string> validation_of(const std::string& file) {
  FILE* pipe = ::popen(("desktop-file-validate '" + file + "' 2>&1").c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  const int status = ::pclose(pipe);
  return status == 0 ? out : "status " + std::to_string(status) + ": " + out;
}

TEST_F(AutostartSession, EveryReservedCharacterInThePathSurvivesTheDesktopsReading) {
  // The validator may not be installed; reading back with GLib does not depend on it.
  const bool validator = std::system("command -v desktop-file-validate >/dev/null 2>&1") == 0;
  // One character at a time, so that a failure points to the one whose escaping broke. It stands
  // in the middle of a folder name, where a missing quote would split the path.
  for (const char special : std::string_view(" \t'><~|&;*?#()\"`$\\%")) {
    const std::string program = std::string("/opt/Cor") + special + "vessa/corvessa";
    env.set("APPIMAGE", program);
    commands::set_autostart_impl(*t.app, true);
    EXPECT_EQ(program_started_by(entry_path()), program) << entry();
    if (validator) {
      EXPECT_EQ(validation_of(entry_path()), "") << entry();
    }
  }
  // Reached after every path has been read back, so the skip reports just the missing second
  // check.
  if (!validator) GTEST_SKIP() << "desktop-file-validate missing: read back by GLib only";
}

// A raw line feed would cut the Exec line in two and let the rest of the path stand as a line of
// its own.
TEST_F(AutostartSession, ALineBreakInThePathStaysInsideTheExecLine) {
  for (const char* program : {"/opt/Cor\nvessa/corvessa", "/opt/Cor\r\nvessa/corvessa"}) {
    env.set("APPIMAGE", program);
    commands::set_autostart_impl(*t.app, true);
    const std::string text = entry();
    // The entry has eight lines, each ended by one line feed; a ninth would be the path's own.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 8) << text;
    EXPECT_EQ(program_started_by(entry_path()), program) << text;
    // A later start finds the same line and leaves it.
    refresh_autostart(*t.app);
    EXPECT_EQ(entry(), text);
  }
}

}  // namespace
}  // namespace corvessa::desktop::linux
