/*
 * Checks the parts of the account record one by one: strict reading in object and array form, what
 * is written back and in which order, and equality. Most tests go through the JSON text, so they
 * hold the field tables and enum name tables in the header to the exact wire format. Tables of
 * rows gather the accepted and refused spellings.
 */
#include "protocol/account.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "base/json/json.h"
#include "protocol/lenient.h"

namespace corvessa::protocol {
namespace {

using base::json::read_text;
using base::json::to_value;
using base::json::write_compact;

TEST(QuotaRead, OnlyUsedLeavesEverythingElseAbsent) {
  auto q = read_text<Quota>(R"({"used":10})");
  ASSERT_TRUE(q) << q.error().message;
  EXPECT_EQ(*q, Quota{.used = 10});
  // "total" is written as null when absent, while the other absent fields and a false "unlimited"
  // leave no key at all.
  EXPECT_EQ(write_compact(to_value(*q)), R"({"used":10,"total":null})");
}

TEST(QuotaRead, FullRecordInObjectAndArrayForm) {
  const Quota want{.used = 1,
                   .total = 2,
                   .scope = QuotaScope::kOrganization,
                   .files = 3,
                   .versions = 4,
                   .trash = 5,
                   .unlimited = true,
                   .configured = false};
  // The keys come in reverse order with an unknown one among them, which shows that object members
  // are matched by name. The array below has no names and must follow the order of `kFields`.
  auto from_object = read_text<Quota>(
      R"({"configured":false,"unlimited":true,"trash":5,"versions":4,"files":3,
          "scope":"organization","total":2,"used":1,"other":"x"})");
  auto from_array = read_text<Quota>(R"([1,2,"organization",3,4,5,true,false])");
  ASSERT_TRUE(from_object) << from_object.error().message;
  ASSERT_TRUE(from_array) << from_array.error().message;
  EXPECT_EQ(*from_object, want);
  EXPECT_EQ(*from_array, want);
}

TEST(QuotaRead, ScopeTable) {
  struct Row {
    const char* scope;
    std::optional<QuotaScope> want;
  };
  // A name outside the table, even one that differs only in case, reads as `kUnknown` instead of
  // failing, while null leaves the scope absent. An enum value may also come as an object whose
  // single key is the name.
  const Row rows[] = {
      {R"("user")", QuotaScope::kUser},
      {R"("organization")", QuotaScope::kOrganization},
      {R"("none")", QuotaScope::kNone},
      {R"("User")", QuotaScope::kUnknown},
      {R"("team")", QuotaScope::kUnknown},
      {R"({"user":null})", QuotaScope::kUser},
      {"null", std::nullopt},
  };
  for (const Row& row : rows) {
    auto q = read_text<Quota>(std::string(R"({"used":0,"scope":)") + row.scope + "}");
    ASSERT_TRUE(q) << row.scope;
    EXPECT_EQ(q->scope, row.want) << row.scope;
  }
}

TEST(QuotaRead, Failures) {
  // The catch-all scope covers unknown names only, so a number or an array still fails. "1e3" is
  // refused although its value is whole. The two arrays have seven and nine elements where
  // `kFields` has eight: unlike the account record, a quota array may not stop early.
  for (const char* text : {
           R"({})",
           R"({"used":null})",
           R"({"used":-1})",
           R"({"used":1.5})",
           R"({"used":"10"})",
           R"({"used":1,"unlimited":null})",
           R"({"used":1,"total":-2})",
           R"({"used":1,"files":1e3})",
           R"({"used":1,"scope":3})",
           R"({"used":1,"scope":["user"]})",
           R"({"used":1,"configured":"false"})",
           R"({"used":1,"used":2})",
           R"([1,null,null,null,null,null,false])",
           R"([1,null,null,null,null,null,false,null,null])",
           R"("10")",
       }) {
    EXPECT_FALSE(read_text<Quota>(text)) << text;
  }
}

TEST(QuotaWrite, OnlyPresentKeysInOrder) {
  struct Row {
    Quota quota;
    const char* want;
  };
  // In the first row "unlimited" and "configured" are both false, yet only "configured" is
  // written: it is dropped when absent, whereas "unlimited" is dropped when false. An unknown
  // scope goes out as "unknown", whatever text was read.
  const Row rows[] = {
      {{.used = 5, .total = 9, .unlimited = false, .configured = false},
       R"({"used":5,"total":9,"configured":false})"},
      {{.used = 5, .scope = QuotaScope::kUnknown, .trash = 1, .unlimited = true},
       R"({"used":5,"total":null,"scope":"unknown","trash":1,"unlimited":true})"},
      {{.used = 0,
        .total = 1,
        .scope = QuotaScope::kUser,
        .files = 2,
        .versions = 3,
        .trash = 4,
        .unlimited = true,
        .configured = true},
       R"({"used":0,"total":1,"scope":"user","files":2,"versions":3,"trash":4,)"
       R"("unlimited":true,"configured":true})"},
  };
  for (const Row& row : rows) EXPECT_EQ(write_compact(to_value(row.quota)), row.want);
}

TEST(QuotaEquality, EveryFieldCounts) {
  const Quota base{.used = 1, .total = 2, .trash = 3};
  Quota other_trash = base;
  other_trash.trash = 4;
  Quota configured_false = base;
  // False and absent are different states, and equality must keep them apart.
  configured_false.configured = false;
  EXPECT_EQ(base, Quota(base));
  EXPECT_NE(base, other_trash);
  EXPECT_NE(base, configured_false);
}

TEST(DeviceSummaryRead, StrictStrings) {
  auto d = read_text<DeviceSummary>(R"({"name":"Portatile","id":"d1"})");
  ASSERT_TRUE(d);
  EXPECT_EQ(*d, (DeviceSummary{.id = "d1", .name = "Portatile"}));
  EXPECT_TRUE(read_text<DeviceSummary>(R"(["d1","Portatile"])"));
  // A number is not turned into text for the id, unlike the tenant's id, which has a lenient
  // reader. Both fields are required in the array form too.
  for (const char* text :
       {R"({"id":7,"name":"P"})", R"({"id":"d","name":null})", R"({"id":"d"})", R"(["d"])"}) {
    EXPECT_FALSE(read_text<DeviceSummary>(text)) << text;
  }
}

TEST(TenantInfoNone, EqualsATenantReadWithIdZero) {
  EXPECT_EQ(TenantInfo::none(), (TenantInfo{.id = "0", .name = ""}));
  // An id of "0" with no name must give the same record as no organisation at all, so that the two
  // do not look like a change.
  EXPECT_EQ(TenantInfo::none(), lenient::tenant(*base::json::parse(R"({"id":"0"})")));
  EXPECT_NE(TenantInfo::none(), (TenantInfo{.id = "0", .name = "x"}));
}

TEST(AccountRecordsEquality, LogosGroupsAndLinks) {
  const AccountLogo logo{.url = "https://a.example/l", .hash = "h", .source = "tenant"};
  AccountLogo other_source = logo;
  other_source.source = "instance";
  AccountLogo other_url = logo;
  other_url.url = "";
  // A source that is absent differs from one that is set, not only from another text.
  AccountLogo no_source = logo;
  no_source.source.reset();
  EXPECT_NE(logo, other_source);
  EXPECT_NE(logo, other_url);
  EXPECT_NE(logo, no_source);

  const std::vector<UserGroup> groups{{.id = "1", .name = "A", .role = WorkspaceRole::kAdmin},
                                      {.id = "2", .name = "B"}};
  // The same groups in another order are a different list, so a reordering by the server counts as
  // a change.
  EXPECT_NE(groups, (std::vector<UserGroup>{groups[1], groups[0]}));
  EXPECT_NE(groups[0], (UserGroup{.id = "1", .name = "A", .role = WorkspaceRole::kUnknown}));
  EXPECT_NE(groups[1], (UserGroup{.id = "2", .name = "B", .role_label = "x"}));

  const WebLink trash{WebLinkKind::kTrash, "https://a.example/t"};
  EXPECT_NE(trash, (WebLink{WebLinkKind::kActivity, "https://a.example/t"}));
  EXPECT_NE(trash, (WebLink{WebLinkKind::kTrash, "https://a.example/u"}));
}

TEST(WebLinkKindKeys, FromKeyAndStrictReader) {
  const std::pair<const char*, WebLinkKind> all[] = {
      {"shared_by_me", WebLinkKind::kSharedByMe},
      {"activity", WebLinkKind::kActivity},
      {"devices", WebLinkKind::kDevices},
      {"trash", WebLinkKind::kTrash},
      {"approvals", WebLinkKind::kApprovals},
      {"deadlines", WebLinkKind::kDeadlines},
      {"document_requests", WebLinkKind::kDocumentRequests},
      {"email_pec", WebLinkKind::kEmailPec},
      {"restore_point", WebLinkKind::kRestorePoint},
  };
  // Every wire string is tried in three directions: the key lookup, the strict JSON reader and the
  // writer must agree on it.
  for (const auto& [key, kind] : all) {
    EXPECT_EQ(web_link_kind_from_key(key), kind) << key;
    EXPECT_EQ(read_text<WebLinkKind>(std::string("\"") + key + "\"").value(), kind) << key;
    EXPECT_EQ(write_compact(to_value(kind)), std::string("\"") + key + "\"");
  }
  // "unknown" is refused here because this enum has no catch-all, unlike `QuotaScope`. The key
  // lookup gives nothing, while the strict reader fails with a message that quotes the key.
  for (const char* key : {"Trash", " trash", "trash ", "shared-by-me", "", "unknown"}) {
    EXPECT_EQ(web_link_kind_from_key(key), std::nullopt) << key;
    auto strict = read_text<WebLinkKind>(std::string("\"") + key + "\"");
    ASSERT_FALSE(strict) << key;
    EXPECT_THAT(strict.error().message, ::testing::HasSubstr(std::string("`") + key + "`"));
  }
  // A number is not taken as a position in the table of names.
  EXPECT_FALSE(read_text<WebLinkKind>("3"));
}

TEST(WebLinkKindKeys, DebugNames) {
  EXPECT_EQ(debug_name(WebLinkKind::kSharedByMe), "SharedByMe");
  EXPECT_EQ(debug_name(WebLinkKind::kDocumentRequests), "DocumentRequests");
  EXPECT_EQ(debug_name(WebLinkKind::kRestorePoint), "RestorePoint");
}

TEST(WebLinkWrite, KindThenUrl) {
  const std::vector<WebLink> links{{WebLinkKind::kSharedByMe, "https://a.example/s"},
                                   {WebLinkKind::kEmailPec, "https://a.example/e"}};
  EXPECT_EQ(write_compact(to_value(links)),
            R"([{"kind":"shared_by_me","url":"https://a.example/s"},)"
            R"({"kind":"email_pec","url":"https://a.example/e"}])");
}

TEST(ModuleCountsWrite, MembersInKindOrder) {
  ModuleCounts counts;
  // The kinds are inserted out of order, yet the output follows the enumerators because the map
  // sorts its keys. The zero count must stay in the output.
  counts[WebLinkKind::kRestorePoint] = 0;
  counts[WebLinkKind::kApprovals] = 3;
  counts[WebLinkKind::kSharedByMe] = 1;
  EXPECT_EQ(write_compact(to_value(counts)),
            R"({"shared_by_me":1,"approvals":3,"restore_point":0})");
  // No counts give an empty object, not null.
  EXPECT_EQ(write_compact(to_value(ModuleCounts{})), "{}");
}

}  // namespace
}  // namespace corvessa::protocol
