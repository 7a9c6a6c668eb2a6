// The real program as a person uses it: WebKit's WebDriver drives its pages
// on a display of their own, the credentials go to a real keyring on a
// session bus of the test's own, and the archive is a loopback one.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/testing/child_process.h"
#include "app/testing/program_environment.h"
#include "app/testing/watcher_thread.h"
#include "app/testing/web_driver.h"
#include "base/json/json.h"
#include "base/testing/patience.h"
#include "desktop/ports/windows.h"
#include "desktop/start/app_config.h"
#include "desktop/text/ui_text.h"
#include "platform/testing/temp_dir.h"
#include "service/signin/system_keychain.h"
#include "service/testing/loopback_archive.h"

namespace corvessa::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::WebDriver;

// The loopback archive is created with this pair and the sign-in form is filled with it; the
// e-mail is also part of the account under which the keyring entry is looked up.
constexpr std::string_view kEmail = "anna@example.it";
constexpr std::string_view kPassword = "prova-segreta-42";
// Remote changes arrive with the service's next round, 20 to 40 s apart.
const auto kRound = base::testing::patience(90s);

// The pages follow the system's language, English here.
std::string en(std::string_view key) {
  // Takes the words from the program's own text table, so a reworded label needs no change here as
  // long as its key stays.
  return desktop::ui_text::tr(desktop::ui_text::Lang::kEn, key);
}

// A file that can't be opened reads as an empty string, not an error. The polling checks below
// rely on it: a file that hasn't arrived yet simply differs from the content they expect.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Polls `done` about ten times a second. The condition is tried before the clock is looked at, so
// it runs at least once even with a limit of zero, and a slow condition can overrun the limit by
// its own length.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

// Gives a test a home in a temporary folder, a tray watcher, a loopback archive and the
// environment the program is started with. launch() and end() bracket a run of the program; in
// between, press() and see() act on whichever page the driver is switched to, while setting() and
// read_file() look at the disk behind the program's back.
class AppEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Anything but exactly "1" skips the test, so that it doesn't touch a keyring outside the
    // session prepared for it.
    const char* keyring = std::getenv("CORVESSA_KEYRING_SESSION");
    if (keyring == nullptr || std::string_view(keyring) != "1") {
      GTEST_SKIP() << "needs the keyring session of its ctest run";
    }
    // The set-up installs it: without it the suite would pass unrun.
    ASSERT_TRUE(fs::exists("/usr/bin/WebKitWebDriver")) << "webkit2gtk-driver missing";
    // click_tray() depends on this: the program's tray item registers with the watcher, which has
    // to hold its bus name first.
    ASSERT_TRUE(watcher_.owned()) << "the watcher did not take its name";

    // Filled before launch(), which hands this map to the program; the gdbus calls get the same
    // one and so speak to the same bus.
    env_ = testing::program_environment(home());
    env_["CORVESSA_AUTOMATION"] = "1";
  }

  std::string home() const { return dir_.at("casa"); }
  fs::path config_dir() const { return fs::path(home()) / ".config" / kApp; }

  std::string settings_text() const { return read_file(config_dir() / "impostazioni.json"); }
  // Gives nothing when the file is missing, doesn't parse, lacks the key or holds something other
  // than a string there. Callers poll it, so a file caught before it is complete counts as "not
  // yet".
  std::optional<std::string> setting(std::string_view key) const {
    auto parsed = base::json::parse(settings_text());
    if (!parsed) return std::nullopt;
    const base::json::Value* value = parsed->find(key);
    const std::string* text = value != nullptr ? value->as_string() : nullptr;
    return text != nullptr ? std::optional<std::string>(*text) : std::nullopt;
  }

  // The program, started by the driver with the test's environment.
  std::unique_ptr<WebDriver> launch() {
    // On failure the reason is recorded here and null is returned, so a caller has to check the
    // pointer before using it.
    auto driver = WebDriver::start(CORVESSA_BINARY, {}, env_, dir_.path());
    if (!driver) {
      ADD_FAILURE() << "the driver did not start the program: " << driver.error();
      return nullptr;
    }
    return std::move(*driver);
  }

  // Ends the program and waits until its name has left the bus, so that the
  // next start is the primary instance again.
  void end(std::unique_ptr<WebDriver>& driver) {
    // The session is deleted while the driver can still carry the command; only then is the driver
    // let go. Waiting on the bus name, not on the driver, is what shows that the program itself
    // has gone.
    driver->delete_session();
    driver.reset();
    EXPECT_TRUE(
        eventually([&] { return !bus_name_owned(std::string(kApp)); }, base::testing::patience()))
        << "the program still holds its bus name";
  }

  // Asks the bus daemon itself, which answers for a name with no owner too. gdbus prints `(true,)`
  // or `(false,)`, so finding "true" is enough; a call that fails prints neither and reads as not
  // owned.
  bool bus_name_owned(const std::string& name) {
    ChildProcess call(
        {"/usr/bin/gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
         "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", name},
        env_, dir_.path());
    call.wait(base::testing::patience());
    return call.out().find("true") != std::string::npos;
  }

  // Clicks the tray icon, as the notification area would.
  void click_tray() {
    std::optional<std::string> item = watcher_.item();
    ASSERT_TRUE(item) << "no tray item registered";
    // Activate takes a screen position, x and y, as a hint for where to open something; the two
    // numbers are just a plausible point.
    ChildProcess call(
        {"/usr/bin/gdbus", "call", "--session", "--dest", *item, "--object-path",
         "/StatusNotifierItem", "--method", "org.kde.StatusNotifierItem.Activate", "100", "100"},
        env_, dir_.path());
    ASSERT_EQ(call.wait(base::testing::patience()), 0) << call.err();
  }

  // Waits for a button whose text holds `label`, or whose accessible name
  // is `label`, and presses it.
  ::testing::AssertionResult press(WebDriver& driver, const std::string& label) {
    // The result carries the page's text on failure, so that a failed ASSERT_TRUE shows what was
    // on screen instead of just a missing label.
    std::optional<std::string> button = driver.wait_for("button", label);
    if (!button) {
      return ::testing::AssertionFailure() << "no button \"" << label << "\"\n"
                                           << page_text(driver);
    }
    if (!driver.click(*button)) {
      return ::testing::AssertionFailure() << label << ": " << driver.last_error();
    }
    return ::testing::AssertionSuccess();
  }

  // Callers pass an empty `text` where the selector alone tells the element apart, as with the
  // pause button's aria-label. Steps that hang on a sync pass a longer limit.
  static ::testing::AssertionResult see(
      WebDriver& driver, const std::string& css, const std::string& text,
      std::chrono::milliseconds limit = base::testing::patience()) {
    if (driver.wait_for(css, text, limit)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no " << css << " with \"" << text << "\"\n"
                                         << page_text(driver);
  }

  // What the window shows, kept beside the test's other files for a person
  // to look at.
  static void shot(WebDriver& driver, std::string_view name) {
    // Without the variable the pictures go under /tmp. A name used again overwrites the earlier
    // picture.
    const char* tmp = std::getenv("CORVESSA_TEST_TMP");
    const fs::path folder = fs::path(tmp != nullptr ? tmp : "/tmp") / "end-to-end";
    fs::create_directories(folder);
    EXPECT_TRUE(driver.screenshot((folder / (std::string(name) + ".png")).string()))
        << driver.last_error();
  }

  // Used while building failure messages, so a script that fails yields an empty string instead of
  // a second error.
  static std::string page_text(WebDriver& driver) {
    auto text = driver.execute("return document.body.innerText;");
    return text && text->is_string() ? "the page reads:\n" + text->get<std::string>() : "";
  }

  // Switches the driver to the page of the window `label`.
  static bool switch_to_window(WebDriver& driver, std::string_view label) {
    // A window opens some time after it is asked for, and its page sets the label later still, so
    // the whole list is walked again until the label turns up. Handles that can't be switched to
    // are skipped. When it fails, the driver stays on the last page it tried, not on the one it
    // came from.
    return eventually(
        [&] {
          for (const std::string& handle : driver.windows()) {
            if (!driver.switch_to(handle)) continue;
            // The `&&` keeps the script from throwing on a page that has no such object yet; the
            // result is then not a string and the handle is passed over.
            auto shown = driver.execute("return window.__CORVESSA__ && window.__CORVESSA__.label;");
            if (shown && shown->is_string() && shown->get<std::string>() == label) return true;
          }
          return false;
        },
        20s);
  }

  // One identifier serves as the settings folder's name, the bus name end() waits on and the
  // service name in the keyring.
  static constexpr std::string_view kApp = desktop::app_config::kIdentifier;

  testing::WatcherThread watcher_;
  platform::testing::TempDir dir_;
  std::map<std::string, std::string> env_;
  service::testing::LoopbackArchive archive_{std::string(kEmail), std::string(kPassword)};
};

// One long scenario whose steps build on each other: the fifteen invoices are there for the mass
// deletion, Benvenuto.txt is later deleted and restored, and "Da casa.txt" has to outlive the
// sign-out. Moving a block changes what the later ones find.
TEST_F(AppEndToEndTest, APersonSignsInSyncsReviewsRestoresAndSignsOut) {
  archive_.model->put_file("Benvenuto.txt", "ciao dall'archivio");
  // Deleting these together is held for review further down, while deleting Benvenuto.txt alone
  // goes straight through. The number has to stay large enough for that difference, and the loops
  // below repeat it.
  for (int i = 1; i <= 15; ++i) {
    archive_.model->put_file("Fatture/fattura-" + std::to_string(i) + ".pdf",
                             "fattura " + std::to_string(i));
  }
  auto driver = launch();
  ASSERT_TRUE(driver);

  // Signs in: the address, the e-mail and the password, then Enter.
  ASSERT_TRUE(see(*driver, "h1", en("setup.login_title")));
  // The selector matches the end of the id, so whatever the page puts in front of "-address"
  // doesn't matter.
  auto address = driver->wait_for("input[id$='-address']");
  ASSERT_TRUE(address);
  ASSERT_TRUE(driver->type(*address, archive_.url()));
  auto email = driver->wait_for("input[id$='-email']");
  ASSERT_TRUE(email);
  ASSERT_TRUE(driver->type(*email, kEmail));
  auto password = driver->wait_for("input[id$='-password']");
  ASSERT_TRUE(password);
  // U+E007 is WebDriver's code for the Enter key, so the form is submitted from the keyboard
  // without looking for its button.
  ASSERT_TRUE(driver->type(*password, std::string(kPassword) + "\uE007"));

  // Keeps the folder proposed, starts, and downloads everything.
  ASSERT_TRUE(see(*driver, "h1", en("setup.folder_title")));
  shot(*driver, "folder");
  ASSERT_TRUE(press(*driver, en("common.continue")));
  ASSERT_TRUE(see(*driver, "h1", en("setup.summary_title")));
  ASSERT_TRUE(press(*driver, en("setup.start")));
  ASSERT_TRUE(press(*driver, en("selection.download_all")));
  // The folder is read from the settings because the test accepted the proposal without knowing
  // it. After a timeout this is empty, and the assertion prints the settings as they stand.
  const std::optional<std::string> root = [&] {
    eventually([&] { return setting("local_root").has_value(); }, base::testing::patience());
    return setting("local_root");
  }();
  ASSERT_TRUE(root) << settings_text();
  // rfind with position 0 tests for a prefix: the proposed folder must lie inside the test's home,
  // since files are deleted in it below.
  EXPECT_EQ(root->rfind(home(), 0), 0u) << *root;
  const fs::path folder(*root);

  // The entry's account is the archive's address and the e-mail with a space between. The result
  // has two layers: an error when the keyring can't be read, and an empty value when it can but
  // holds no entry. The sign-out check needs that difference.
  auto stored = [&] {
    return service::signin::SystemKeychain().get(std::string(kApp),
                                                 archive_.url() + " " + std::string(kEmail));
  };
  {
    SCOPED_TRACE("the credentials are in the keyring");
    auto entry = stored();
    ASSERT_TRUE(entry) << entry.error();
    EXPECT_TRUE(entry->has_value());
  }

  {
    SCOPED_TRACE("a file of the archive appears on the computer");
    // Compares the content, as a file that exists may still be incomplete.
    ASSERT_TRUE(eventually(
        [&] { return read_file(folder / "Benvenuto.txt") == "ciao dall'archivio"; }, kRound));
    ASSERT_TRUE(eventually([&] { return fs::exists(folder / "Fatture/fattura-15.pdf"); }, kRound));
  }
  // The first visit's tour, closed with its last step.
  const auto tour_ends = std::chrono::steady_clock::now() + base::testing::patience();
  // Goes on until the last step's button shows, so the number of steps isn't fixed here. Both
  // lookups use a zero wait; otherwise looking for one button would hold up the other. A click
  // that misses, say because the page moved on, is made up for by the next turn.
  while (!driver->wait_for("button", en("welcome.done"), 0ms) &&
         std::chrono::steady_clock::now() < tour_ends) {
    if (auto next = driver->wait_for("button", en("welcome.next"), 0ms)) {
      driver->click(*next);
    } else {
      std::this_thread::sleep_for(100ms);
    }
  }
  ASSERT_TRUE(press(*driver, en("welcome.done")));

  {
    SCOPED_TRACE("a file made on the computer appears in the archive");
    // The stream is a temporary, closed at the end of the statement, so the text is on disk before
    // the polling starts.
    std::ofstream(folder / "Da casa.txt") << "scritto sul computer";
    ASSERT_TRUE(eventually(
        [&] { return archive_.model->content("Da casa.txt") == "scritto sul computer"; }, kRound));
    ASSERT_TRUE(see(*driver, "main", "Da casa.txt", kRound));
    shot(*driver, "status");
  }

  {
    SCOPED_TRACE("pauses and resumes from the tray's panel");
    click_tray();
    // From here the commands go to the panel's page, until the switch back to the main window at
    // the end of the block.
    ASSERT_TRUE(switch_to_window(*driver, desktop::kPanelWindow));
    shot(*driver, "panel");
    ASSERT_TRUE(press(*driver, en("panel.pause")));
    // The button turning into "resume" shows that the pause has taken hold. Writing the file
    // before that could let it be sent.
    ASSERT_TRUE(see(*driver, "button[aria-label=\"" + en("panel.resume") + "\"]", ""));
    std::ofstream(folder / "In pausa.txt") << "aspetta";
    // That something doesn't happen can't be polled for, so the file gets a fixed time in which it
    // could have been sent.
    std::this_thread::sleep_for(5s);
    EXPECT_FALSE(archive_.model->find("In pausa.txt")) << "a paused sync sent a file";
    ASSERT_TRUE(press(*driver, en("panel.resume")));
    ASSERT_TRUE(see(*driver, "button[aria-label=\"" + en("panel.pause") + "\"]", ""));
    // The change made during the pause must not be lost: it goes up after resuming without the
    // file being touched again.
    ASSERT_TRUE(
        eventually([&] { return archive_.model->content("In pausa.txt") == "aspetta"; }, kRound));
    ASSERT_TRUE(switch_to_window(*driver, desktop::kMainWindow));
  }

  {
    SCOPED_TRACE("a mass deletion is held, reviewed and rejected: the files come back");
    for (int i = 1; i <= 15; ++i) {
      fs::remove(folder / ("Fatture/fattura-" + std::to_string(i) + ".pdf"));
    }
    ASSERT_TRUE(see(*driver, "h1", en("mass_delete.title"), kRound));
    shot(*driver, "mass-deletion");
    // The title on screen isn't enough: the archive must still hold the files while the question
    // is open.
    EXPECT_TRUE(archive_.model->find("Fatture/fattura-1.pdf")) << "deleted before the review";
    ASSERT_TRUE(press(*driver, en("mass_delete.restore")));
    ASSERT_TRUE(eventually(
        [&] {
          // A file not yet back reads as empty and differs from its text, so the poll goes on
          // until the fifteen are back with their contents.
          for (int i = 1; i <= 15; ++i) {
            if (read_file(folder / ("Fatture/fattura-" + std::to_string(i) + ".pdf")) !=
                "fattura " + std::to_string(i)) {
              return false;
            }
          }
          return true;
        },
        kRound));
    EXPECT_TRUE(archive_.model->find("Fatture/fattura-15.pdf"));
  }

  {
    SCOPED_TRACE("a file deleted on the computer is restored from the trash");
    fs::remove(folder / "Benvenuto.txt");
    // The trash can list the file once the archive has taken the deletion, so that is waited for
    // before the page is opened.
    ASSERT_TRUE(eventually([&] { return !archive_.model->find("Benvenuto.txt"); }, kRound));
    ASSERT_TRUE(press(*driver, en("nav.trash")));
    ASSERT_TRUE(see(*driver, "h1", en("trash.title")));
    ASSERT_TRUE(see(*driver, "li.trash-row", "Benvenuto.txt"));
    shot(*driver, "trash");
    auto restore = driver->wait_for("li.trash-row button", en("trash.restore"));
    ASSERT_TRUE(restore);
    ASSERT_TRUE(driver->click(*restore));
    // The click acts on the archive, so a short wait is enough there; the copy on the computer
    // comes back with a sync round and gets the longer one.
    ASSERT_TRUE(eventually([&] { return archive_.model->find("Benvenuto.txt").has_value(); },
                           base::testing::patience()));
    ASSERT_TRUE(eventually(
        [&] { return read_file(folder / "Benvenuto.txt") == "ciao dall'archivio"; }, kRound));
  }

  {
    SCOPED_TRACE("a preference is kept after a restart");
    ASSERT_TRUE(press(*driver, en("nav.settings")));
    ASSERT_TRUE(see(*driver, "h1", en("settings.title")));
    auto dark = driver->wait_for("option[value='dark']");
    ASSERT_TRUE(dark);
    ASSERT_TRUE(driver->click(*dark));
    // The choice has to be in the settings file before the program ends, or the restart would test
    // a race and not the saved value.
    ASSERT_TRUE(eventually([&] { return setting("theme") == "dark"; }, base::testing::patience()))
        << settings_text();
    end(driver);

    driver = launch();
    ASSERT_TRUE(driver);
    ASSERT_TRUE(press(*driver, en("nav.settings")));
    // Finds the theme's list by the option it contains. Without such a list the script returns
    // null, which fails the comparison below.
    auto theme = driver->execute(
        "const s = [...document.querySelectorAll('select')].find(e => e.querySelector("
        "\"option[value='dark']\")); return s ? s.value : null;");
    ASSERT_TRUE(theme) << theme.error();
    EXPECT_EQ(*theme, "dark");
    EXPECT_TRUE(driver->wait_for("html[data-theme='dark']"));
    shot(*driver, "settings-after-restart");
  }

  {
    SCOPED_TRACE("signs out: the credentials leave the keyring, the files stay");
    ASSERT_TRUE(press(*driver, en("nav.logout")));
    ASSERT_TRUE(see(*driver, "[role='dialog']", en("settings.logout_title")));
    // The selector lets in the dialog's other buttons too; the label is what picks the confirming
    // one.
    auto confirm = driver->wait_for("[role='dialog'] button.danger, [role='dialog'] button",
                                    en("settings.logout_confirm"));
    ASSERT_TRUE(confirm);
    ASSERT_TRUE(driver->click(*confirm)) << driver->last_error();
    ASSERT_TRUE(see(*driver, "h1", en("setup.login_title"), 60s));
    // Exactly one: the archive has been told of the sign-out, and the restart before it didn't
    // count as one.
    EXPECT_EQ(archive_.sign_outs(), 1);
    auto entry = stored();
    ASSERT_TRUE(entry) << entry.error();
    EXPECT_FALSE(entry->has_value()) << "the credentials are still in the keyring";
    EXPECT_EQ(read_file(folder / "Da casa.txt"), "scritto sul computer");
    EXPECT_TRUE(fs::exists(folder / "Fatture/fattura-15.pdf"));
  }
  end(driver);
}

}  // namespace
}  // namespace corvessa::app
