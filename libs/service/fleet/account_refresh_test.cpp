/*
 * Runs refresh_account on a fleet opened by FleetSetup, whose archive hands out account answers
 * queued by the tests. Most tests feed a series of accounts through the fixture's read(), which
 * also moves a simulated clock so that the next read is due. They then look at the fleet's fields,
 * the shared status, the log lines and the notices heard. The series matter more than the single
 * steps: they separate a first read from a change, and a change from a repeat that must stay
 * silent.
 */
#include "service/fleet/account_refresh.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "service/account/logo_cache.h"
#include "service/testing/fleet_setup.h"

namespace corvessa::service::fleet {
namespace {

using protocol::AccountStatus;
using protocol::ClientError;
using protocol::WebLinkKind;
using testing::FleetSetup;
namespace call = protocol::testing::call;

// The PNG signature followed by plain text. The tests need bytes that the logo cache accepts as
// image/png, not a picture that can be drawn.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "logo";

// An account that differs between calls in its features alone. It names no account type,
// organisation, logo or web link, so a test that needs one sets it on the result.
AccountStatus account_with(std::vector<std::string> features) {
  return AccountStatus{.user_id = "u1",
                       .email = std::string(FleetSetup::kEmail),
                       .display_name = "Anna",
                       .sync_enabled = true,
                       .root_id = "r1",
                       .quota = {.used = 10, .total = 100},
                       .features = std::move(features)};
}

protocol::ServerInfo server_with(std::vector<std::string> features,
                                 std::string version = "1.30.0") {
  return protocol::ServerInfo{.server_version = std::move(version),
                              .features = std::move(features)};
}

// Holds one fleet together with everything refresh_account keeps between calls, so consecutive
// reads in a test see each other's results.
class AccountRefreshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = setup_.open();
    // A fatal check: the line below dereferences the result.
    ASSERT_TRUE(opened.has_value());
    fleet_.emplace(std::move(*opened));
    // Drops whatever was heard while the fleet was opening, so that the tests count just what the
    // reads cause.
    setup_.heard.clear();
  }

  // One read, due now; the next one is due a minute later.
  void read(AccountStatus account) {
    setup_.archive->answers().account.push(std::move(account));
    refresh();
  }
  // The step of 60'000 equals the interval that refresh_account sets. A read at 5'000 makes the
  // next one due at 65'000, which is where the clock then stands, and a read exactly on its due
  // time goes ahead.
  void refresh() {
    refresh_account(*fleet_, reads_, timing_, now_ms_, owner_, fetch_);
    now_ms_ += 60'000;
  }

  // Keeps the service's own notices in the order they were heard and leaves out engine events.
  std::vector<ServiceNotice> notices() const {
    std::vector<ServiceNotice> found;
    for (const ServiceEvent& event : setup_.heard) {
      if (const auto* notice = std::get_if<ServiceNotice>(&event.body)) found.push_back(*notice);
    }
    return found;
  }
  std::size_t lines(std::string_view text) const { return setup_.log_lines_with(text).size(); }

  // Declared first on purpose: owner_ calls setup_.data_dir() in its initialiser, and members are
  // built in the order of declaration. It also outlives fleet_, which is destroyed before it.
  FleetSetup setup_;
  std::optional<Fleet> fleet_;
  LoopTiming timing_;
  AccountReads reads_;
  std::uint64_t now_ms_ = 5'000;
  LogoOwner owner_{.data_dir = setup_.data_dir(),
                   .server_url = std::string(FleetSetup::kServer),
                   .email = std::string(FleetSetup::kEmail)};
  // Empty unless a test assigns it, and an empty function makes refresh_account skip the logos.
  LogoFetch fetch_;
};

// Walks the three switches through on, still on, off, still off and an empty feature list, and
// counts the log lines written so far for the value each switch has now.
TEST_F(AccountRefreshTest, SwitchesAreLoggedOnTheFirstReadAndOnChangesOnly) {
  // The server offers "shared" and nothing else. That settles the last step, where the account
  // names no features: shares come back on and spaces stay off.
  fleet_->server = server_with({"shared"});
  struct Step {
    std::vector<std::string> features;
    bool spaces;
    bool shares;
    bool plesk;
    // How often each switch's line for its value now has been written.
    std::size_t lines;
    // Counted apart because shares alone change back. Their "attive" line is written in the first
    // step and again in the last, which makes 2, while the other switches are still at the one
    // "non" line from the third step.
    std::size_t shares_lines;
  };
  // The website backup stays off in the last step for another reason than the spaces: an empty
  // list leaves that switch as it was, and the step before had it off.
  const std::vector<Step> steps = {
      {{"workspaces", "shared", "plesk_backup"}, true, true, true, 1, 1},
      {{"workspaces", "shared", "plesk_backup"}, true, true, true, 1, 1},
      {{"trash"}, false, false, false, 1, 1},
      {{"trash"}, false, false, false, 1, 1},
      // Without any feature named, the server decides.
      {{}, false, true, false, 1, 2},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    SCOPED_TRACE(i);
    read(account_with(step.features));
    EXPECT_EQ(fleet_->workspaces_enabled, step.spaces);
    EXPECT_EQ(fleet_->shares_enabled, step.shares);
    EXPECT_EQ(fleet_->plesk_enabled, step.plesk);
    // The texts for on and off cannot match each other, since "non" stands in the middle of one,
    // so each count belongs to one value.
    EXPECT_EQ(
        lines(step.spaces ? "INFO spazi di lavoro attivi" : "INFO spazi di lavoro non attivi"),
        step.lines);
    EXPECT_EQ(lines(step.shares ? "INFO cartelle condivise attive"
                                : "INFO cartelle condivise non attive"),
              step.shares_lines);
    EXPECT_EQ(lines(step.plesk ? "INFO cartella Backup Plesk disponibile"
                               : "INFO cartella Backup Plesk non disponibile"),
              step.lines);
    const StatusView status = setup_.shared->status();
    EXPECT_EQ(status.workspaces.available, step.spaces);
    EXPECT_EQ(status.shares.available, step.shares);
  }
}

// The folder survives a read with the module on and is forgotten when the module goes, so it will
// be asked for again later.
TEST_F(AccountRefreshTest, TheWebsiteBackupSwitchedOffForgetsItsFolder) {
  // Puts the fleet in the state after an answer: the variant holds a folder, even if an empty one,
  // instead of PleskNotAsked.
  fleet_->plesk_folder = std::optional<protocol::PleskBackupFolder>(protocol::PleskBackupFolder{});
  read(account_with({"plesk_backup"}));
  EXPECT_FALSE(std::holds_alternative<PleskNotAsked>(fleet_->plesk_folder));
  read(account_with({"trash"}));
  EXPECT_TRUE(std::holds_alternative<PleskNotAsked>(fleet_->plesk_folder));
  EXPECT_FALSE(setup_.shared->status().plesk_backup.available);
}

// Checks how the kind is derived and that it reaches the fleet, the shared status and the
// protection settings of the main perimeter.
TEST_F(AccountRefreshTest, TheAccountKindDrivesTheProtections) {
  struct Case {
    std::string name;
    std::optional<protocol::AccountType> type;
    std::optional<std::string> organization;
    std::string tenant;
    std::optional<std::string> server_version;
    AccountKind kind;
  };
  // The order of precedence can be read from the rows. An explicit type wins over the tenant; then
  // an organisation name that is not blank, or a tenant other than "0", gives kOrganization. With
  // none of these the server's version decides: 1.25.0 gives kPersonal, while 1.24.9 or no server
  // information gives kUnknown.
  const std::vector<Case> cases = {
      {"explicit business", protocol::AccountType::kAziendale, std::nullopt, "0", "1.30.0",
       AccountKind::kBusiness},
      {"explicit personal beats the tenant", protocol::AccountType::kPersonale, std::nullopt, "t1",
       std::nullopt, AccountKind::kPersonal},
      {"organisation text", std::nullopt, "Comune", "0", "1.30.0", AccountKind::kOrganization},
      {"blank organisation text", std::nullopt, "  ", "0", "1.25.0", AccountKind::kPersonal},
      {"tenant", std::nullopt, std::nullopt, "t1", "1.30.0", AccountKind::kOrganization},
      {"new server", std::nullopt, std::nullopt, "0", "1.25.0", AccountKind::kPersonal},
      {"old server", std::nullopt, std::nullopt, "0", "1.24.9", AccountKind::kUnknown},
      {"no server information", std::nullopt, std::nullopt, "0", std::nullopt,
       AccountKind::kUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new setup per case, because the fleet remembers its kind and a later case would otherwise
    // start from the previous one.
    FleetSetup setup;
    // Off at the start, so a setting found on at the end was put there by the account kind.
    setup.protection.confirm_deletes = false;
    if (c.server_version) setup.server = server_with({}, *c.server_version);
    auto fleet = setup.open();
    ASSERT_TRUE(fleet.has_value());
    AccountStatus account = account_with({});
    account.account_type = c.type;
    account.organization = c.organization;
    account.tenant.id = c.tenant;
    AccountReads reads;
    // Reads twice, at 0 and at 60'000, with the same account. Both are due, and the second must
    // not log the kind again.
    for (int i = 0; i < 2; ++i) {
      setup.archive->answers().account.push(account);
      refresh_account(*fleet, reads, timing_, 60'000 * static_cast<std::uint64_t>(i), owner_, {});
    }
    EXPECT_EQ(fleet->account_kind, c.kind);
    EXPECT_EQ(setup.shared->status().account_kind, c.kind);
    // No line for kUnknown: the fleet already starts with that kind, so there is no change to
    // report.
    EXPECT_EQ(setup.log_lines_with("tipo di account per le protezioni: ").size(),
              c.kind == AccountKind::kUnknown ? 0u : 1u);
    // Only a personal account may skip confirming deletions.
    ASSERT_TRUE(fleet->main.config().mass_protection.has_value());
    EXPECT_EQ(fleet->main.config().mass_protection->confirm_deletes,
              c.kind != AccountKind::kPersonal);
  }
}

// Compares each list with the last non-empty one. "workspaces" also vanishes in the last step, but
// it is not among the announced modules and goes without a notice.
TEST_F(AccountRefreshTest, AModuleSwitchedOffIsAnnouncedOnce) {
  struct Step {
    std::vector<std::string> features;
    std::vector<std::string> announced;
  };
  // The fourth step shows why the empty list must not be remembered: "shared" is missed against
  // the second step's list, not the third's. The last step drops two modules at once and expects
  // them in the fixed order of the announcing code.
  const std::vector<Step> steps = {
      // The first list is what the account started with.
      {{"shared", "trash", "workspaces"}, {}},
      {{"shared", "workspaces"}, {"trash"}},
      // An empty list names no restriction: nothing was switched off.
      {{}, {}},
      {{"workspaces"}, {"shared"}},
      {{"workspaces", "shared", "trash"}, {}},
      {{"plesk_backup"}, {"shared", "trash"}},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    setup_.heard.clear();
    read(account_with(steps[i].features));
    std::vector<std::string> announced;
    for (const ServiceNotice& notice : notices()) {
      if (const auto* off = notice.get_if<ServiceNotice::ModuleDisabled>()) {
        announced.push_back(off->module);
      }
    }
    EXPECT_EQ(announced, steps[i].announced);
  }
  // Each module is lost twice over the series, "trash" in the second and last steps and "shared"
  // in the fourth and last.
  EXPECT_EQ(lines("INFO funzione spenta: trash"), 2u);
  EXPECT_EQ(lines("INFO funzione spenta: shared"), 2u);
}

// Follows the list through appearing, growing, changing a count and becoming empty, with a silent
// step wherever the result is the same.
TEST_F(AccountRefreshTest, TheWebToDoListIsAnnouncedWhenItChanges) {
  // An unset argument leaves the count out of the account; 0 puts a zero there. The links are
  // present in both cases, so the counts alone decide what is listed.
  auto with_todo = [](std::optional<std::uint64_t> trash, std::optional<std::uint64_t> devices) {
    AccountStatus account = account_with({});
    account.web_links = {{.kind = WebLinkKind::kTrash, .url = "https://archivio.example/cestino"},
                         {.kind = WebLinkKind::kDevices, .url = "https://archivio.example/pc"}};
    if (trash) account.module_counts[WebLinkKind::kTrash] = *trash;
    if (devices) account.module_counts[WebLinkKind::kDevices] = *devices;
    return account;
  };
  const WebTodoItem devices2{
      .kind = WebLinkKind::kDevices, .count = 2, .url = "https://archivio.example/pc"};
  const WebTodoItem trash3{
      .kind = WebLinkKind::kTrash, .count = 3, .url = "https://archivio.example/cestino"};
  const WebTodoItem trash4{.kind = WebLinkKind::kTrash, .count = 4, .url = trash3.url};
  struct Step {
    AccountStatus account;
    // Unset means that no notice is expected. An empty vector means a notice that carries an empty
    // list.
    std::optional<std::vector<WebTodoItem>> announced;
  };
  // A zero count adds no item, so the third step stays silent. Devices come before the trash
  // although the account lists its links the other way round. The last step expects an empty list
  // to be announced, while the first, just as empty, is not.
  const std::vector<Step> steps = {
      {with_todo(std::nullopt, std::nullopt), std::nullopt},
      {with_todo(3, std::nullopt), std::vector{trash3}},
      {with_todo(3, 0), std::nullopt},
      {with_todo(3, 2), std::vector{devices2, trash3}},
      {with_todo(4, 2), std::vector{devices2, trash4}},
      {with_todo(std::nullopt, std::nullopt), std::vector<WebTodoItem>{}},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    setup_.heard.clear();
    read(steps[i].account);
    std::optional<std::vector<WebTodoItem>> announced;
    for (const ServiceEvent& event : setup_.heard) {
      const auto* notice = std::get_if<ServiceNotice>(&event.body);
      if (notice == nullptr || notice->get_if<ServiceNotice::WebTodo>() == nullptr) continue;
      EXPECT_FALSE(announced.has_value()) << "announced twice";
      EXPECT_EQ(event.perimeter, std::nullopt);
      announced = notice->get_if<ServiceNotice::WebTodo>()->items;
    }
    EXPECT_EQ(announced, steps[i].announced);
    ASSERT_TRUE(setup_.shared->status().capabilities.has_value());
    // The shared status must yield the same list that the fleet keeps for the next comparison.
    EXPECT_EQ(setup_.shared->status().capabilities->web_todo(), fleet_->web_todo);
  }
}

// Nothing has been read before, so there is no list to compare with; having an item is enough to
// be announced.
TEST_F(AccountRefreshTest, AFirstNonEmptyWebToDoListIsAnnounced) {
  AccountStatus account = account_with({});
  account.web_links = {{.kind = WebLinkKind::kTrash, .url = "https://archivio.example/cestino"}};
  account.module_counts[WebLinkKind::kTrash] = 1;
  read(account);
  const auto heard = notices();
  ASSERT_EQ(heard.size(), 1u);
  ASSERT_NE(heard[0].get_if<ServiceNotice::WebTodo>(), nullptr);
  EXPECT_EQ(heard[0].get_if<ServiceNotice::WebTodo>()->items.size(), 1u);
}

TEST_F(AccountRefreshTest, TheAccountViewIsStoredAndAChangeLogged) {
  read(account_with({}));
  ASSERT_TRUE(setup_.shared->status().account.has_value());
  EXPECT_EQ(setup_.shared->status().account->display_name, "Anna");
  read(account_with({}));
  // Neither the first view nor an identical second one counts as an update.
  EXPECT_EQ(lines("dati dell'account aggiornati dal server"), 0u);

  AccountStatus renamed = account_with({});
  renamed.display_name = "Anna Rossi";
  read(renamed);
  EXPECT_EQ(setup_.shared->status().account->display_name, "Anna Rossi");
  EXPECT_EQ(lines("INFO dati dell'account aggiornati dal server"), 1u);
}

// An empty `logged` marks a step that must write nothing. The first is one of them: an unset
// choice equals what the fleet starts with, yet the account is marked as seen.
TEST_F(AccountRefreshTest, TheChoiceForNewSpacesIsKeptAndTheAccountMarkedSeen) {
  const std::vector<std::pair<std::optional<bool>, std::string>> steps = {
      {std::nullopt, ""},     {true, "Some(true)"},   {true, ""},
      {false, "Some(false)"}, {std::nullopt, "None"},
  };
  for (const auto& [choice, logged] : steps) {
    SCOPED_TRACE(logged);
    // Earlier steps leave their lines in the log, so the check is on the growth, not the total.
    const std::size_t before = lines("spazi di lavoro nuovi: scelta dell'organizzazione");
    AccountStatus account = account_with({});
    account.workspaces_default_sync = choice;
    read(account);
    EXPECT_TRUE(fleet_->account_seen);
    EXPECT_EQ(fleet_->workspaces_default_sync, choice);
    const auto written = setup_.log_lines_with("spazi di lavoro nuovi: scelta dell'organizzazione");
    ASSERT_EQ(written.size(), before + (logged.empty() ? 0 : 1));
    if (!logged.empty()) {
      EXPECT_TRUE(written.back().ends_with("organizzazione " + logged));
    }
  }
}

// Calls refresh_account directly with chosen times, because the fixture's refresh() moves its
// clock a full minute.
TEST_F(AccountRefreshTest, AFailedReadKeepsEverythingUntilTheNextOne) {
  setup_.archive->answers().account.push(ClientError::network("rete giù"));
  refresh_account(*fleet_, reads_, timing_, 5'000, owner_, fetch_);
  EXPECT_EQ(lines("AVVISO lettura dei dati dell'account non riuscita: "), 1u);
  // The failed read at 5'000 has already set the next one to 65'000; 64'999 is the last instant
  // that is still too early.
  EXPECT_EQ(reads_.next_at_ms, 65'000u);
  EXPECT_FALSE(fleet_->account_seen);
  EXPECT_EQ(fleet_->workspaces_enabled, std::nullopt);
  EXPECT_EQ(setup_.shared->status().account, std::nullopt);

  // Not yet due: the server is not asked.
  refresh_account(*fleet_, reads_, timing_, 64'999, owner_, fetch_);
  // Still the one call from the failed read.
  EXPECT_EQ(setup_.archive->calls_of<call::Account>().size(), 1u);
  setup_.archive->answers().account.push(account_with({}));
  refresh_account(*fleet_, reads_, timing_, 65'000, owner_, fetch_);
  EXPECT_TRUE(fleet_->account_seen);
  EXPECT_EQ(reads_.next_at_ms, 125'000u);
}

// Covers the life of the light logo: fetched, kept without asking, confirmed after another change
// in the account, and removed.
TEST_F(AccountRefreshTest, TheLogosFollowTheAccount) {
  std::vector<std::pair<std::optional<std::string>, bool>> asked;
  fetch_ = [&](std::optional<std::string_view> known,
               bool dark) -> std::expected<http::LogoAnswer, ClientError> {
    // Copies the identity into a string, since the view is not known to outlive the call.
    asked.emplace_back(known ? std::optional<std::string>(*known) : std::nullopt, dark);
    // Answers like a server whose logo has not changed: an image for a first request, "not
    // modified" for one that names a cached identity.
    if (known) return http::LogoNotModified{};
    return http::LogoImage{.bytes = kPng, .content_type = "image/png"};
  };
  AccountStatus account = account_with({});
  account.logo = protocol::AccountLogo{.hash = "h1"};
  read(account);
  EXPECT_EQ(setup_.shared->status().logo, "h1");
  EXPECT_EQ(setup_.shared->status().logo_dark, std::nullopt);
  EXPECT_TRUE(
      account::logo::saved(setup_.data_dir(), false, FleetSetup::kServer, FleetSetup::kEmail));
  // One request, for the light variant. The account has no dark logo, so none is asked for.
  EXPECT_EQ(asked,
            (std::vector<std::pair<std::optional<std::string>, bool>>{{std::nullopt, false}}));

  // The same account again: the cached identity is trusted.
  read(account);
  EXPECT_EQ(asked.size(), 1u);

  // Another account record: the server is asked whether the logo changed.
  account.quota.used = 20;
  read(account);
  ASSERT_EQ(asked.size(), 2u);
  // This time the cached "h1" is sent along, and the "not modified" answer keeps it in the status.
  EXPECT_EQ(asked[1], (std::pair<std::optional<std::string>, bool>{"h1", false}));
  EXPECT_EQ(setup_.shared->status().logo, "h1");

  // An account without a logo clears both the status and the saved file.
  account.logo.reset();
  read(account);
  EXPECT_EQ(setup_.shared->status().logo, std::nullopt);
  EXPECT_FALSE(
      account::logo::saved(setup_.data_dir(), false, FleetSetup::kServer, FleetSetup::kEmail));
}

// Without a fetch function even an account that names a logo must not touch the value already in
// the status.
TEST_F(AccountRefreshTest, WithoutAnHttpClientTheLogosAreLeftAlone) {
  setup_.shared->update([](Shared& s) { s.status.logo = "in cache"; });
  AccountStatus account = account_with({});
  account.logo = protocol::AccountLogo{.hash = "h1"};
  read(account);
  EXPECT_EQ(setup_.shared->status().logo, "in cache");
}

}  // namespace
}  // namespace corvessa::service::fleet
