/*
 * Pins down the decisions of the site openings on status snapshots built in memory, so no service
 * or opener takes part. Folder and restore point decisions are tables: a row holds the input and
 * the expected Opening, and its name is printed on failure. The builders with_capabilities and
 * guarded shape the snapshots from a few shared addresses. Web links and account settings need
 * fewer combinations and have plain tests at the end.
 */
#include "desktop/commands/site/openings.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace corvessa::desktop::commands::site {
namespace {

using protocol::WebLink;
using protocol::WebLinkKind;
using service::StatusView;

// Its path is the same "/drive" that web_folder_path gives for an empty id. A row therefore has to
// drop or spoil the root address to show that a fallback was taken.
constexpr const char* kRoot = "https://web.example.it/drive";
// The folder path of id "12" on the archive's site.
const std::string kFolder12 = service::capabilities::web_folder_path("12");

// Builds a status whose service has announced capabilities. An empty `root` means no root address,
// and `restore_point` only says that the account has restore points, not where they are.
StatusView with_capabilities(std::vector<WebLink> links, std::optional<std::string> root,
                             bool restore_point = false) {
  StatusView status;
  status.capabilities = service::AccountCapabilities{};
  status.capabilities->web_links = std::move(links);
  status.capabilities->root_web_url = std::move(root);
  status.capabilities->restore_point = restore_point;
  return status;
}

// The order is part of the data. The restore point link stands second, so a search by kind can be
// told from taking the first link, and the first link has a query and a fragment that must vanish
// from a derived address.
const std::vector<WebLink> kActivityFirst = {
    {.kind = WebLinkKind::kActivity, .url = "https://web.example.it/attivita?a=1#b"},
    {.kind = WebLinkKind::kRestorePoint, .url = "https://web.example.it/ripristino"}};

// An empty `status` stands for no running service. The row owns its strings, and the test makes
// the views that web_folder expects.
struct FolderCase {
  const char* name;
  std::optional<StatusView> status;
  std::optional<std::string> parent_id;
  std::optional<std::string> web_url;
  Opening expected;
  friend void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }
};

class WebFolderTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(WebFolderTest, Decides) {
  const FolderCase& c = GetParam();
  // The one host that page addresses may use in these rows; "altrove.example" is refused because
  // it is not listed.
  const std::vector<std::string> hosts = {"web.example.it"};
  // The views point into the test parameter, which outlives the call. An absent text has to stay
  // absent and not turn into an empty one, since the rows cover both.
  const auto view = [](const std::optional<std::string>& text) {
    return text ? std::optional<std::string_view>(*text) : std::nullopt;
  };
  EXPECT_EQ(web_folder(c.status, view(c.parent_id), view(c.web_url), hosts), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, WebFolderTest,
    ::testing::Values(
        FolderCase{"the page's address of a user host", with_capabilities({}, kRoot), "12",
                   "https://web.example.it/cartella/12",
                   OnSite{"https://web.example.it/cartella/12"}},
        FolderCase{"no service still takes the page's address", std::nullopt, std::nullopt,
                   "https://web.example.it/cartella/12",
                   OnSite{"https://web.example.it/cartella/12"}},
        FolderCase{"an address with user information is ignored", with_capabilities({}, kRoot), "0",
                   "https://anna@web.example.it/x", OnSite{kRoot}},
        FolderCase{"an address of an unknown host is ignored", with_capabilities({}, kRoot),
                   std::nullopt, "https://altrove.example/x", OnSite{kRoot}},
        FolderCase{"the top is id 0", with_capabilities({}, kRoot), "0", std::nullopt,
                   OnSite{kRoot}},
        FolderCase{"the top is an empty id", with_capabilities({}, kRoot), "", std::nullopt,
                   OnSite{kRoot}},
        FolderCase{"00 is no top", with_capabilities({}, kRoot), "00", std::nullopt,
                   ServerPage{service::capabilities::web_folder_path("00")}},
        FolderCase{"a root address that is not https",
                   with_capabilities({}, "http://web.example.it"), std::nullopt, std::nullopt,
                   ServerPage{"/drive"}},
        FolderCase{"a folder on the first link's site", with_capabilities(kActivityFirst, kRoot),
                   "12", std::nullopt, OnSite{"https://web.example.it" + kFolder12}},
        FolderCase{"a folder without links", with_capabilities({}, kRoot), "12", std::nullopt,
                   ServerPage{kFolder12}},
        FolderCase{"a folder without a service", std::nullopt, "12", std::nullopt,
                   ServerPage{kFolder12}},
        FolderCase{"the top without a root address uses the first link's site",
                   with_capabilities(kActivityFirst, std::nullopt), std::nullopt, std::nullopt,
                   OnSite{"https://web.example.it/drive"}}));

struct RestoreCase {
  const char* name;
  std::optional<StatusView> status;
  Opening expected;
  friend void PrintTo(const RestoreCase& c, std::ostream* os) { *os << c.name; }
};

// Keeps a usable restore point link, a root address and the restore point flag in place. An empty
// Opening can then come only from the guard's own rule, not from a lack of alternatives.
StatusView guarded(bool known, std::optional<std::string> url) {
  StatusView status = with_capabilities(kActivityFirst, kRoot, true);
  status.upload_guard = service::UploadGuardView{};
  status.upload_guard->restore_point_known = known;
  status.upload_guard->restore_point_url = std::move(url);
  return status;
}

class RestorePointTest : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(RestorePointTest, Decides) {
  EXPECT_EQ(restore_point(GetParam().status), GetParam().expected) << GetParam().name;
}

// The rows run from the guard's own address down to nothing at all. In the top folder row the only
// link is of another kind and there is no root address, so the flag leads to web_folder, which
// puts "/drive" on that link's site. The last row has a running service that has announced no
// capabilities, which is a different path from no service.
INSTANTIATE_TEST_SUITE_P(
    Commands, RestorePointTest,
    ::testing::Values(
        RestoreCase{"no service", std::nullopt, Opening{}},
        RestoreCase{"the guard's own", guarded(true, "https://web.example.it/punto/7"),
                    OnSite{"https://web.example.it/punto/7"}},
        RestoreCase{"known without an address goes no further", guarded(true, std::nullopt),
                    Opening{}},
        RestoreCase{"known with an unusable address", guarded(true, "http://web.example.it/p"),
                    Opening{}},
        RestoreCase{"unknown to the guard: the announced link", guarded(false, std::nullopt),
                    OnSite{"https://web.example.it/ripristino"}},
        RestoreCase{"no link: the root address", with_capabilities({}, kRoot), OnSite{kRoot}},
        RestoreCase{"nothing usable but restore points: the top folder",
                    with_capabilities({{.kind = WebLinkKind::kActivity,
                                        .url = "https://web.example.it/attivita"}},
                                      std::nullopt, true),
                    OnSite{"https://web.example.it/drive"}},
        RestoreCase{"nothing usable and no restore points",
                    with_capabilities({}, std::nullopt, false), Opening{}},
        RestoreCase{"no capabilities", StatusView{}, Opening{}}));

// The devices link is found but has user information in its address, so it opens nothing, just
// like a kind that is not in the list.
TEST(SiteOpenings, AWebLinkIsTheFirstOfItsKindWhenUsable) {
  const StatusView status = with_capabilities(
      {{.kind = WebLinkKind::kTrash, .url = "https://web.example.it/cestino"},
       {.kind = WebLinkKind::kDevices, .url = "https://u:p@web.example.it/dispositivi"}},
      std::nullopt);
  EXPECT_EQ(web_link(status, WebLinkKind::kTrash),
            Opening(OnSite{"https://web.example.it/cestino"}));
  EXPECT_EQ(web_link(status, WebLinkKind::kDevices), Opening{});
  EXPECT_EQ(web_link(status, WebLinkKind::kEmailPec), Opening{});
  EXPECT_EQ(web_link(std::nullopt, WebLinkKind::kTrash), Opening{});
}

// One status is changed step by step: no address, an address with user information, then a usable
// one. Only the last replaces the server's page, and a missing status gives that page too, never
// an empty opening.
TEST(SiteOpenings, AccountSettingsFallBackToTheServersPage) {
  StatusView status;
  EXPECT_EQ(account_settings(status), Opening(ServerPage{"/account-settings"}));
  status.account_settings_url = "https://u@web.example.it/impostazioni";
  EXPECT_EQ(account_settings(status), Opening(ServerPage{"/account-settings"}));
  status.account_settings_url = "https://web.example.it/impostazioni";
  EXPECT_EQ(account_settings(status), Opening(OnSite{"https://web.example.it/impostazioni"}));
  EXPECT_EQ(account_settings(std::nullopt), Opening(ServerPage{"/account-settings"}));
}

}  // namespace
}  // namespace corvessa::desktop::commands::site
