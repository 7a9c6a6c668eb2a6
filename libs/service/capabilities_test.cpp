/*
 * Checks how account capabilities are derived, largely with tables whose rows hold both the inputs
 * and the expected values. A row is copied into a default account status, which from_account()
 * turns into the result under test. A fuller sample account is shared by the JSON and to-do tests,
 * so a change to it can move the expectations of both. The last test covers folder paths, which
 * need no account.
 */
#include "service/capabilities.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace corvessa::service {
namespace {

namespace json = base::json;
using protocol::AccountStatus;
using protocol::AccountType;
using protocol::ServerInfo;
using protocol::WebLink;
using protocol::WebLinkKind;

ServerInfo server_of_version(std::string version) {
  ServerInfo server;
  server.server_version = std::move(version);
  return server;
}

TEST(AccountCapabilitiesTest, Kind) {
  struct Case {
    std::optional<AccountType> account_type;
    std::optional<std::string> organization;
    std::string tenant_id;
    std::optional<std::string> server_version;
    AccountKind kind;
  };
  // Rows with no type, organization or tenant reach the version rule: 1.24.9 falls just below
  // 1.25.0 and gives unknown, as do an empty version and no server. The last three combine a type
  // with a tenant or organization to show that the type wins.
  const Case cases[] = {
      {std::nullopt, std::nullopt, "0", "1.25.0", AccountKind::kPersonal},
      {std::nullopt, std::nullopt, "0", "1.30.2", AccountKind::kPersonal},
      {std::nullopt, std::nullopt, "0", "1.24.9", AccountKind::kUnknown},
      {std::nullopt, std::nullopt, "0", "", AccountKind::kUnknown},
      {std::nullopt, std::nullopt, "0", std::nullopt, AccountKind::kUnknown},
      {std::nullopt, std::nullopt, "", "1.25.0", AccountKind::kPersonal},
      {std::nullopt, std::nullopt, "12", "1.25.0", AccountKind::kOrganization},
      {std::nullopt, " Comune di Lecco ", "0", std::nullopt, AccountKind::kOrganization},
      {std::nullopt, "   ", "0", std::nullopt, AccountKind::kUnknown},
      {AccountType::kAziendale, std::nullopt, "12", std::nullopt, AccountKind::kBusiness},
      {AccountType::kPa, "Comune", "12", "1.25.0", AccountKind::kPublicAdmin},
      {AccountType::kPersonale, "Comune", "12", std::nullopt, AccountKind::kPersonal},
  };
  for (const Case& c : cases) {
    AccountStatus account;
    account.account_type = c.account_type;
    account.organization = c.organization;
    account.tenant.id = c.tenant_id;
    // No version means a null server, while an empty string means a server whose version is blank;
    // both have to end as unknown.
    const std::optional<ServerInfo> server =
        c.server_version ? std::optional(server_of_version(*c.server_version)) : std::nullopt;
    const auto capabilities =
        AccountCapabilities::from_account(account, server ? &*server : nullptr);
    EXPECT_EQ(capabilities.kind, c.kind) << c.tenant_id << " " << c.server_version.value_or("-");
    EXPECT_EQ(capabilities.delete_confirm_optional, c.kind == AccountKind::kPersonal);
  }
}

TEST(AccountCapabilitiesTest, QuotaAndPurchase) {
  struct Case {
    std::uint64_t used;
    std::optional<std::uint64_t> total;
    bool unlimited;
    std::optional<std::string> purchase_url;
    std::optional<std::uint64_t> quota_total;
    bool show_purchase;
  };
  const std::string shop = "https://archivio.example/acquista";
  // 80 of 100 sits exactly on the threshold and 79 just below it. The later rows take away one
  // condition at a time: the link, its https scheme, the limit, and a total that is 0 or absent.
  const Case cases[] = {
      {80, 100, false, shop, 100, true},
      {79, 100, false, shop, 100, false},
      {100, 100, false, shop, 100, true},
      {80, 100, false, std::nullopt, 100, false},
      {80, 100, false, "http://archivio.example/acquista", 100, false},
      {80, 100, true, shop, std::nullopt, false},
      {80, 0, false, shop, std::nullopt, false},
      {80, std::nullopt, false, shop, std::nullopt, false},
  };
  for (const Case& c : cases) {
    AccountStatus account;
    account.quota = {.used = c.used, .total = c.total, .unlimited = c.unlimited};
    account.storage_purchase_url = c.purchase_url;
    const auto capabilities = AccountCapabilities::from_account(account, nullptr);
    EXPECT_EQ(capabilities.quota_used, c.used);
    EXPECT_EQ(capabilities.quota_total, c.quota_total) << c.used;
    EXPECT_EQ(capabilities.show_purchase, c.show_purchase)
        << c.used << " " << c.purchase_url.value_or("-");
    // The address does not depend on the quota: it is kept in the unlimited row though no purchase
    // is shown there.
    EXPECT_EQ(capabilities.purchase_url.has_value(), c.purchase_url == shop);
  }
}

TEST(AccountCapabilitiesTest, WebLinksKeepTheFirstSafeOfEachKindInKindOrder) {
  // The http link for the trash comes first and must not claim the kind; `cestino` then takes it,
  // and `cestino-2` is the duplicate to drop. The input is out of kind order, so the sort is
  // tested too.
  const std::vector<WebLink> links = {
      {.kind = WebLinkKind::kTrash, .url = "http://archivio.example/cestino"},
      {.kind = WebLinkKind::kDevices, .url = "https://archivio.example/dispositivi"},
      {.kind = WebLinkKind::kTrash, .url = "https://archivio.example/cestino"},
      {.kind = WebLinkKind::kTrash, .url = "https://archivio.example/cestino-2"},
      {.kind = WebLinkKind::kSharedByMe, .url = "https://archivio.example/condivisi"},
  };
  const std::vector<WebLink> expected = {
      {.kind = WebLinkKind::kSharedByMe, .url = "https://archivio.example/condivisi"},
      {.kind = WebLinkKind::kDevices, .url = "https://archivio.example/dispositivi"},
      {.kind = WebLinkKind::kTrash, .url = "https://archivio.example/cestino"},
  };
  EXPECT_EQ(capabilities::web_links(links), expected);
}

// Exercises several rules at once: padded names for the trimming, 850 of 1000 for the purchase
// offer, and links listed in another order than their kinds.
AccountStatus account_with_links() {
  AccountStatus account;
  account.email = "anna@example.it";
  account.display_name = "  Anna Rossi ";
  account.organization = " Comune di Lecco ";
  account.tenant = {.id = "12", .name = "Comune"};
  account.quota = {.used = 850, .total = 1000};
  account.storage_purchase_url = "https://archivio.example/acquista";
  account.web_links = {
      {.kind = WebLinkKind::kTrash, .url = "https://archivio.example/cestino"},
      {.kind = WebLinkKind::kApprovals, .url = "https://archivio.example/approvazioni"},
      {.kind = WebLinkKind::kActivity, .url = "https://archivio.example/attivita"},
  };
  // Deadlines has a count but no link, so it must disappear. Activity has a link but a count of 0,
  // so it stays in `module_counts` and is missing from web_todo().
  account.module_counts = {{WebLinkKind::kApprovals, 3},
                           {WebLinkKind::kActivity, 0},
                           {WebLinkKind::kTrash, 5},
                           {WebLinkKind::kDeadlines, 9}};
  account.modules = std::vector<std::string>{"restore_point"};
  account.share_review = 4;
  account.root_web_url = "https://archivio.example/drive";
  return account;
}

TEST(AccountCapabilitiesTest, CompactJson) {
  ServerInfo server = server_of_version("1.25.0");
  server.features = {"shared", "workspaces"};
  const auto capabilities = AccountCapabilities::from_account(account_with_links(), &server);
  // The comparison is on text, so field order matters as well as values. Links and counts both
  // come out as activity, trash, approvals; the kind follows from the organization name, as no
  // account type is set.
  EXPECT_EQ(
      json::write_compact(json::to_value(capabilities)),
      R"json({"kind":"organization","display_name":"Anna Rossi","email":"anna@example.it",)json"
      R"json("organization":"Comune di Lecco","shared":true,"workspaces":true,"quota_used":850,)json"
      R"json("quota_total":1000,"purchase_url":"https://archivio.example/acquista",)json"
      R"json("show_purchase":true,"delete_confirm_optional":false,"trash":true,"web_links":[)json"
      R"json({"kind":"activity","url":"https://archivio.example/attivita"},)json"
      R"json({"kind":"trash","url":"https://archivio.example/cestino"},)json"
      R"json({"kind":"approvals","url":"https://archivio.example/approvazioni"}],)json"
      R"json("old_links":4,"restore_point":true,"root_web_url":"https://archivio.example/drive",)json"
      R"json("module_counts":{"activity":0,"trash":5,"approvals":3}})json");
  // Absent optionals are written as null rather than left out, and trash is the one flag that is
  // true for an empty account.
  EXPECT_EQ(json::write_compact(json::to_value(AccountCapabilities::from_account({}, nullptr))),
            R"json({"kind":"unknown","display_name":"","email":"","organization":null,)json"
            R"json("shared":false,"workspaces":false,"quota_used":0,"quota_total":null,)json"
            R"json("purchase_url":null,"show_purchase":false,"delete_confirm_optional":false,)json"
            R"json("trash":true,"web_links":[],"old_links":0,"restore_point":false,)json"
            R"json("root_web_url":null,"module_counts":{}})json");
}

TEST(AccountCapabilitiesTest, WebTodoListsNonZeroCountsInLinkOrder) {
  const auto capabilities = AccountCapabilities::from_account(account_with_links(), nullptr);
  // Five trash items and three approvals remain; activity is dropped for its 0.
  const std::vector<WebTodoItem> expected = {
      {.kind = WebLinkKind::kTrash, .count = 5, .url = "https://archivio.example/cestino"},
      {.kind = WebLinkKind::kApprovals, .count = 3, .url = "https://archivio.example/approvazioni"},
  };
  EXPECT_EQ(capabilities.web_todo(), expected);
  EXPECT_EQ(json::write_compact(json::to_value(expected[0])),
            R"({"kind":"trash","count":5,"url":"https://archivio.example/cestino"})");
  EXPECT_EQ(AccountCapabilities::from_account({}, nullptr).web_todo(), std::vector<WebTodoItem>());
}

TEST(WebFolderPathTest, Table) {
  struct Case {
    std::string_view id;
    std::string_view path;
  };
  // 123456789 and its bar are exactly ten characters, so nothing is added; 1234567890 makes eleven
  // and is not cut. Ten bytes encode to 14 characters once the two `=` are removed, eleven to 15.
  // A sign, a space or a letter sends the id to the root page.
  const Case cases[] = {
      {"0", "/drive"},
      {"", "/drive"},
      {"12a", "/drive"},
      {"-5", "/drive"},
      {" 12", "/drive"},
      {"123", "/drive/folders/MTIzfHBhZGRpbg"},
      {"7", "/drive/folders/N3xwYWRkaW5ncA"},
      {"123456789", "/drive/folders/MTIzNDU2Nzg5fA"},
      {"1234567890", "/drive/folders/MTIzNDU2Nzg5MHw"},
  };
  for (const Case& c : cases) EXPECT_EQ(capabilities::web_folder_path(c.id), c.path) << c.id;
}

}  // namespace
}  // namespace corvessa::service
