/*
 * Checks how an account record is read from JSON and how it answers the capability questions. The
 * reading tests start from a smallest valid document, add members to its text and compare the
 * parsed record with the expected one, which shows which fields fail the whole record and which
 * fall back to their defaults. The feature tests mostly build records directly and pair them with
 * server lists. The last test compares whole records, since the fleet relies on equality to notice
 * a change.
 */
#include "protocol/account_status.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/json/json.h"

namespace corvessa::protocol {
namespace {

using base::json::read_text;
using ::testing::IsEmpty;

// The seven required keys and nothing else.
constexpr const char* kMinimal = R"({
  "user_id": "u1", "email": "anna@example.it", "display_name": "Anna",
  "sync_enabled": true, "root_id": "r1",
  "quota": {"used": 0}, "device": {"id": "d1", "name": "portatile"}})";

// kMinimal with `extra` members added after the required ones.
std::string with(std::string_view extra) {
  // Only the outer closing brace is dropped, because `kMinimal` ends with it; the brace before it
  // closes "device". `extra` must therefore be bare members with no comma at either end. Naming a
  // key that `kMinimal` already has yields a duplicate key, not a replacement.
  std::string text(kMinimal);
  text.pop_back();
  text += ", ";
  text += extra;
  text += '}';
  return text;
}

// Reads a document that is expected to be valid. A failure is recorded with the parser's message
// and the text, then a default record is returned so that the calling test can go on.
AccountStatus read(const std::string& text) {
  auto a = read_text<AccountStatus>(text);
  EXPECT_TRUE(a) << a.error().message << "\n" << text;
  return a.value_or(AccountStatus{});
}

// The other members of `ServerInfo` keep their defaults, as the questions tested here only ask it
// for feature names.
ServerInfo server_with(std::vector<std::string> features) {
  return ServerInfo{.features = std::move(features)};
}

TEST(AccountStatusRead, MinimalDocumentTakesEveryDefault) {
  const AccountStatus a = read(kMinimal);
  EXPECT_EQ(a.user_id, "u1");
  EXPECT_EQ(a.email, "anna@example.it");
  EXPECT_EQ(a.display_name, "Anna");
  EXPECT_TRUE(a.sync_enabled);
  EXPECT_EQ(a.root_id, "r1");
  EXPECT_EQ(a.quota, Quota{.used = 0});
  EXPECT_EQ(a.device, (DeviceSummary{.id = "d1", .name = "portatile"}));
  EXPECT_EQ(a.tenant.id, "0");
  EXPECT_EQ(a.tenant.name, "");
  EXPECT_THAT(a.groups, IsEmpty());
  EXPECT_THAT(a.features, IsEmpty());
  EXPECT_THAT(a.web_links, IsEmpty());
  EXPECT_THAT(a.module_counts, IsEmpty());
  EXPECT_EQ(a.organization, std::nullopt);
  EXPECT_EQ(a.logo, std::nullopt);
  EXPECT_EQ(a.logo_dark, std::nullopt);
  EXPECT_EQ(a.storage_purchase_url, std::nullopt);
  EXPECT_EQ(a.account_type, std::nullopt);
  EXPECT_EQ(a.modules, std::nullopt);
  EXPECT_EQ(a.root_web_url, std::nullopt);
  EXPECT_EQ(a.share_review, std::nullopt);
  EXPECT_EQ(a.workspaces_default_sync, std::nullopt);
}

TEST(AccountStatusRead, MinimalDocumentAnswersTheCapabilityQuestions) {
  const AccountStatus a = read(kMinimal);
  const ServerInfo with_both = server_with({"shared", "workspaces"});
  const ServerInfo without = server_with({"trash"});
  EXPECT_TRUE(a.trash_enabled());
  // With no features named by the account, shares and workspaces depend on the server, and having
  // no server information counts as not offered.
  EXPECT_FALSE(a.shared_enabled(nullptr));
  EXPECT_TRUE(a.shared_enabled(&with_both));
  EXPECT_FALSE(a.shared_enabled(&without));
  EXPECT_FALSE(a.workspaces_enabled(nullptr));
  EXPECT_TRUE(a.workspaces_enabled(&with_both));
  EXPECT_FALSE(a.workspaces_enabled(&without));
  EXPECT_FALSE(a.plesk_backup_enabled());
  EXPECT_EQ(a.module_on("restore_point"), std::nullopt);
  // The missing list is noticed before any name is looked up, so even an empty name gives no
  // answer instead of false.
  EXPECT_EQ(a.module_on(""), std::nullopt);
  EXPECT_EQ(a.old_links(), 0u);
}

TEST(AccountStatusRead, EveryFieldFromAFullDocument) {
  // Several values are not in their final form on purpose: the tenant id is a number and is read
  // as "7", the organisation loses its outer blanks, and the account type is matched despite its
  // capital letter.
  const AccountStatus a = read(with(R"(
    "tenant": {"id": 7, "name": "Rossi Srl"},
    "organization": "  Rossi Srl ",
    "groups": [{"id": "g1", "name": "Ufficio", "role": "editor"}],
    "features": ["trash", "shared"],
    "logo": {"url": "https://a.example/l.png", "hash": "h1"},
    "logo_dark": {"url": "", "hash": "h2"},
    "storage_purchase_url": "http://a.example/compra",
    "account_type": "Aziendale",
    "modules": ["restore_point"],
    "web_links": {"trash": "https://a.example/cestino"},
    "module_counts": {"approvals": 3},
    "root_web_url": "https://a.example/file",
    "share_review": {"old_links": 4},
    "workspaces_default_sync": "not_synced")"));
  EXPECT_EQ(a.tenant, (TenantInfo{.id = "7", .name = "Rossi Srl"}));
  EXPECT_EQ(a.organization, "Rossi Srl");
  ASSERT_EQ(a.groups.size(), 1u);
  EXPECT_EQ(a.groups[0].role, WorkspaceRole::kEditor);
  EXPECT_THAT(a.features, ::testing::ElementsAre("trash", "shared"));
  ASSERT_TRUE(a.logo);
  EXPECT_EQ(a.logo->hash, "h1");
  ASSERT_TRUE(a.logo_dark);
  // An empty address does not discard a logo; the hash is what it cannot do without.
  EXPECT_EQ(a.logo_dark->hash, "h2");
  // Taken as it is: callers check the address before use.
  EXPECT_EQ(a.storage_purchase_url, "http://a.example/compra");
  EXPECT_EQ(a.account_type, AccountType::kAziendale);
  EXPECT_EQ(a.modules, std::vector<std::string>{"restore_point"});
  ASSERT_EQ(a.web_links.size(), 1u);
  EXPECT_EQ(a.web_links[0].kind, WebLinkKind::kTrash);
  EXPECT_EQ(a.module_counts, (ModuleCounts{{WebLinkKind::kApprovals, 3}}));
  EXPECT_EQ(a.root_web_url, "https://a.example/file");
  EXPECT_EQ(a.old_links(), 4u);
  // Passes only for a value that is present and false, since an absent optional does not equal
  // false. That keeps "not_synced" apart from a key that was never sent.
  EXPECT_EQ(a.workspaces_default_sync, false);
}

TEST(AccountStatusRead, ArrayFormMayStopAfterTheDevice) {
  // Elements follow the order of `kFields`, so the null in fourth place is the tenant, which falls
  // back to `TenantInfo::none()`. The nested device may take the array form as well.
  const AccountStatus a =
      read(R"(["u1","anna@example.it","Anna",null,true,"r1",{"used":0},["d1","portatile"]])");
  EXPECT_EQ(a, read(kMinimal));
  // The record has 21 fields and this array has 22 elements, so the surplus one fails it. The
  // eleventh element is an empty list rather than null because "features" is read strictly.
  EXPECT_FALSE(read_text<AccountStatus>(
      R"(["u1","a","A",null,true,"r1",{"used":0},["d","n"],null,null,[],null,null,null,null,
          null,null,null,null,null,null,"one too many"])"));
}

TEST(AccountStatusRead, StrictFieldsFailTheRecord) {
  const std::string without_quota = R"({
    "user_id": "u1", "email": "e", "display_name": "A", "sync_enabled": true,
    "root_id": "r1", "device": {"id": "d1", "name": "n"}})";
  const std::string without_device = R"({
    "user_id": "u1", "email": "e", "display_name": "A", "sync_enabled": true,
    "root_id": "r1", "quota": {"used": 0}})";
  const std::string sync_as_text = R"({
    "user_id": "u1", "email": "e", "display_name": "A", "sync_enabled": "true",
    "root_id": "r1", "quota": {"used": 0}, "device": {"id": "d1", "name": "n"}})";
  // "features" may be left out, but once present it must be an array of strings: null, a bare
  // string or one number among the names fails the whole record.
  const std::string cases[] = {
      without_quota,
      without_device,
      sync_as_text,
      with(R"("features": null)"),
      with(R"("features": "trash")"),
      with(R"("features": ["trash", 1])"),
      with(R"("quota": {"used": -1})"),
      with(R"("root_id": "r2")"),  // a known key twice
  };
  for (const std::string& text : cases) EXPECT_FALSE(read_text<AccountStatus>(text)) << text;
}

TEST(AccountStatusRead, TolerantAndUnknownFieldsNeverFailTheRecord) {
  // Each known key here carries a value its tolerant reader turns down: a logo without a hash, a
  // negative count, a plain http address for the web root, "SYNCED" in capitals. Comparing the
  // result with the minimal record shows that nothing of them is kept, and that the unknown key is
  // skipped.
  const AccountStatus a = read(with(R"(
    "tenant": null, "organization": 5, "groups": "tutti", "logo": {"url": "u"},
    "logo_dark": [], "storage_purchase_url": true, "account_type": "altro",
    "modules": null, "web_links": [1], "module_counts": {"trash": -1},
    "root_web_url": "http://a.example/", "share_review": 3,
    "workspaces_default_sync": "SYNCED", "sconosciuto": {"x": [null]})"));
  EXPECT_EQ(a, read(kMinimal));
}

// The three feature tests side by side: each column asks its own feature
// name of an account list and a server list built for that name.
enum class AccountList { kEmpty, kHoldsName, kOtherName };
// `kNone` stands for a null server pointer, which is different from a server whose list lacks the
// name.
enum class ServerList { kNone, kHoldsName, kOtherName };

// One combination of the two lists with the answers expected from the three questions. The trash
// column does not depend on `server`.
struct FeatureRow {
  AccountList account;
  ServerList server;
  bool trash;
  bool shared;
  bool workspaces;
};

class FeatureTable : public ::testing::TestWithParam<FeatureRow> {};

// The lists are built anew for each column, so that "kHoldsName" means the very name that column's
// question looks for. One shared list could not put all three in the same state.
TEST_P(FeatureTable, EachColumnWithItsOwnName) {
  const FeatureRow& row = GetParam();
  auto account_for = [&](const std::string& name) {
    AccountStatus a;
    if (row.account == AccountList::kHoldsName) a.features = {name};
    // The list must hold some other name: left empty, it would mean no restriction and test a
    // different case.
    if (row.account == AccountList::kOtherName) a.features = {"altro"};
    return a;
  };
  auto server_for = [&](const std::string& name) -> std::optional<ServerInfo> {
    if (row.server == ServerList::kNone) return std::nullopt;
    return server_with({row.server == ServerList::kHoldsName ? name : "altro"});
  };
  // The pointer leads into the optional passed in, so that optional must outlive the question
  // being asked. The servers below are held in locals for this.
  auto ptr = [](const std::optional<ServerInfo>& s) { return s ? &*s : nullptr; };

  EXPECT_EQ(account_for("trash").trash_enabled(), row.trash);
  const auto shared_server = server_for("shared");
  EXPECT_EQ(account_for("shared").shared_enabled(ptr(shared_server)), row.shared);
  const auto workspaces_server = server_for("workspaces");
  EXPECT_EQ(account_for("workspaces").workspaces_enabled(ptr(workspaces_server)), row.workspaces);
}

// The fourth row shows where shares and workspaces part: the account names the feature and there
// is no server, so shares are off but workspaces are on. In the last row the server offers both,
// yet the account's list, which names something else, turns them off.
INSTANTIATE_TEST_SUITE_P(
    Cases, FeatureTable,
    ::testing::Values(
        FeatureRow{AccountList::kEmpty, ServerList::kNone, true, false, false},
        FeatureRow{AccountList::kEmpty, ServerList::kHoldsName, true, true, true},
        FeatureRow{AccountList::kEmpty, ServerList::kOtherName, true, false, false},
        FeatureRow{AccountList::kHoldsName, ServerList::kNone, true, false, true},
        FeatureRow{AccountList::kHoldsName, ServerList::kHoldsName, true, true, true},
        FeatureRow{AccountList::kHoldsName, ServerList::kOtherName, true, false, true},
        FeatureRow{AccountList::kOtherName, ServerList::kHoldsName, false, false, false}));

TEST(AccountStatusFeatures, NamesMatchWholeAndByteForByte) {
  const ServerInfo server = server_with({"shared", "workspaces"});
  // Each list is non-empty, so the trash is not allowed by default and the answer rests on the
  // comparison alone. "trashx" and "tras" rule out prefix matching in either direction.
  for (const char* near_miss : {"Trash", "trash ", " trash", "trashx", "tras"}) {
    EXPECT_FALSE(AccountStatus{.features = {near_miss}}.trash_enabled()) << near_miss;
  }
  // An account list that only names the trash shuts out what the server offers.
  const AccountStatus trash_only{.features = {"trash"}};
  EXPECT_FALSE(trash_only.shared_enabled(&server));
  EXPECT_FALSE(trash_only.workspaces_enabled(&server));
  const ServerInfo capitalised = server_with({"Shared", "Workspaces"});
  // A default account has no features, so the answer comes from the server's list, whose names
  // must match in case too.
  EXPECT_FALSE(AccountStatus{}.shared_enabled(&capitalised));
  EXPECT_FALSE(AccountStatus{}.workspaces_enabled(&capitalised));
}

TEST(AccountStatusFeatures, PleskBackupNeedsTheFeatureAndAnyModuleList) {
  using Modules = std::optional<std::vector<std::string>>;
  struct Row {
    Modules modules;
    std::vector<std::string> features;
    bool want;
  };
  // Gives an optional that holds a list, so `list({})` is a present but empty list and not the
  // same as `std::nullopt`.
  auto list = [](std::initializer_list<std::string> names) {
    return Modules(std::vector<std::string>(names));
  };
  // The first two rows differ only in the module list: absent, it is no obstacle; empty, it rules
  // the backup out. The fifth row shows that empty features do not grant this one, although they
  // do grant the trash.
  const Row rows[] = {
      {std::nullopt, {"plesk_backup"}, true},
      {list({}), {"plesk_backup"}, false},
      {list({"plesk_backup"}), {"plesk_backup"}, true},
      {list({"plesk_backup"}), {}, false},
      {std::nullopt, {}, false},
      {list({"restore_point"}), {"plesk_backup"}, false},
      {std::nullopt, {"Plesk_backup"}, false},
  };
  for (const Row& row : rows) {
    const AccountStatus a{.features = row.features, .modules = row.modules};
    EXPECT_EQ(a.plesk_backup_enabled(), row.want)
        << "modules " << (row.modules ? ::testing::PrintToString(*row.modules) : "absent")
        << ", features " << ::testing::PrintToString(row.features);
  }
}

TEST(AccountStatusFeatures, ModuleOnTellsAnEmptyListFromNone) {
  // Comparing with false also proves that an answer was given, because an absent one would not be
  // equal.
  EXPECT_EQ(read(with(R"("modules": [])")).module_on("restore_point"), false);
  EXPECT_EQ(read(with(R"("modules": [])")).module_on(""), false);
  const AccountStatus a = read(with(R"("modules": ["restore_point"])"));
  EXPECT_EQ(a.module_on("restore_point"), true);
  EXPECT_EQ(a.module_on("restore_pointx"), false);
  EXPECT_EQ(a.module_on("Restore_point"), false);
  EXPECT_EQ(a.module_on("restore"), false);
}

TEST(AccountStatusEquality, AnyFieldChangeIsNoticed) {
  const std::string base = with(R"(
    "groups": [{"id": "g1", "name": "Ufficio"}],
    "logo": {"url": "https://a.example/l.png", "hash": "h1"},
    "modules": [])");
  // Two separate reads of the same text must be equal, or the fleet would see a change on each
  // read.
  EXPECT_EQ(read(base), read(base));
  // Each text differs from `base` in one place: the logo's hash, a second group, the missing
  // module list, or the added default for workspaces.
  const std::string changed[] = {
      with(R"("groups": [{"id": "g1", "name": "Ufficio"}],
              "logo": {"url": "https://a.example/l.png", "hash": "h2"}, "modules": [])"),
      with(R"("groups": [{"id": "g1", "name": "Ufficio"}, {"id": "g2", "name": "Altro"}],
              "logo": {"url": "https://a.example/l.png", "hash": "h1"}, "modules": [])"),
      // No module list is not the same as an empty one.
      with(R"("groups": [{"id": "g1", "name": "Ufficio"}],
              "logo": {"url": "https://a.example/l.png", "hash": "h1"})"),
      with(R"("groups": [{"id": "g1", "name": "Ufficio"}],
              "logo": {"url": "https://a.example/l.png", "hash": "h1"}, "modules": [],
              "workspaces_default_sync": "synced")"),
  };
  for (const std::string& text : changed) EXPECT_NE(read(base), read(text)) << text;
}

}  // namespace
}  // namespace corvessa::protocol
