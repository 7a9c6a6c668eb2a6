/*
 * Feeds JSON snippets to the tolerant readers and compares the results, mostly through tables of
 * input and expected value. A failing row prints its JSON and the loop goes on to the next. After
 * the single readers come tests of whole records: `Probe` places the readers side by side and ends
 * in a strict field, which shows that odd values leave the rest of the record readable while
 * broken JSON syntax does not. The last test covers the raw records given as arrays.
 */
#include "protocol/lenient.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json/json.h"

namespace corvessa::protocol::lenient {
namespace {

using base::json::Value;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Parses a snippet that is meant to be valid JSON. If it is not, the test is marked as failed but
// goes on with a default value, so `*v` is never read from a failed parse.
Value J(std::string_view text) {
  auto v = base::json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : Value();
}

constexpr const char* kUrl = "https://archivio.example/pagina?x=1#f";

TEST(LenientText, Table) {
  struct Row {
    const char* json;
    std::optional<std::string> want;
  };
  // Trimming covers Unicode white space such as U+00A0, U+2003 and U+3000, but only at the ends:
  // the two spaces inside "Rossi  Srl" remain. The doubled backslashes hand the escape to the JSON
  // parser instead of the C++ compiler. Numbers and booleans are not turned into text.
  const Row rows[] = {
      {R"("  Rossi  Srl ")", "Rossi  Srl"},
      {"\"\\u00a0Rossi\\u00a0\"", "Rossi"},
      {"\"\\u2003\\t\\n Rossi\\u3000\"", "Rossi"},
      {R"("   ")", std::nullopt},
      {R"("")", std::nullopt},
      {"null", std::nullopt},
      {"42", std::nullopt},
      {"true", std::nullopt},
      {R"(["a"])", std::nullopt},
      {R"({"a":"b"})", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(text(J(row.json)), row.want) << row.json;
}

TEST(LenientFlag, Table) {
  struct Row {
    const char* json;
    bool want;
  };
  // Values that other languages would call true, such as 1, "true" or a non-empty array, give
  // false.
  const Row rows[] = {
      {"true", true},  {"false", false}, {R"("true")", false}, {"1", false},
      {"null", false}, {"{}", false},    {"[true]", false},
  };
  for (const Row& row : rows) EXPECT_EQ(flag(J(row.json)), row.want) << row.json;
}

TEST(LenientHttpsUrl, Table) {
  struct Row {
    const char* json;
    std::optional<std::string> want;
  };
  // The outer spaces are dropped, while query and fragment are kept. Plain http, an upper-case
  // scheme and a user name before the host are each refused, and a URL wrapped in an object is not
  // looked for.
  const Row rows[] = {
      {R"("  https://archivio.example/a?b=c#d  ")", "https://archivio.example/a?b=c#d"},
      {R"("http://archivio.example/")", std::nullopt},
      {R"("HTTPS://archivio.example/")", std::nullopt},
      {R"("https://utente@archivio.example/")", std::nullopt},
      {"null", std::nullopt},
      {"7", std::nullopt},
      {R"({"url":"https://archivio.example/"})", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(https_url(J(row.json)), row.want) << row.json;
}

TEST(LenientCount, Table) {
  struct Row {
    const char* json;
    std::optional<std::uint64_t> want;
  };
  // 18446744073709551615 is 2^64-1, the largest value that fits; one more is absent and is not
  // clamped. The way a number is written matters too: 1.0 and 1e3 are whole numbers but carry a
  // fraction or an exponent, so they do not count.
  const Row rows[] = {
      {"0", 0u},
      {"4", 4u},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"-1", std::nullopt},
      {"1.0", std::nullopt},
      {"1e3", std::nullopt},
      {R"("4")", std::nullopt},
      {"null", std::nullopt},
      {"true", std::nullopt},
      {"[4]", std::nullopt},
      {R"({"n":4})", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(count(J(row.json)), row.want) << row.json;
}

TEST(LenientAccountType, Table) {
  struct Row {
    const char* json;
    std::optional<AccountType> want;
  };
  // Trimming and lower-casing come before the match, so a no-break space, "PA" and a line feed
  // together give kPa. White space inside the word is kept, which is why "p a" matches nothing.
  const Row rows[] = {
      {R"("personale")", AccountType::kPersonale},
      {R"("PERSONALE")", AccountType::kPersonale},
      {R"("Aziendale")", AccountType::kAziendale},
      {R"(" pa ")", AccountType::kPa},
      {"\"\\u00a0PA\\n\"", AccountType::kPa},
      {R"("p a")", std::nullopt},
      {R"("business")", std::nullopt},
      {R"("")", std::nullopt},
      {"1", std::nullopt},
      {"null", std::nullopt},
      {R"(["pa"])", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(account_type(J(row.json)), row.want) << row.json;
}

TEST(LenientDefaultSync, Table) {
  struct Row {
    const char* json;
    std::optional<bool> want;
  };
  // Unlike the account type, this setting tolerates neither outer spaces nor another case. JSON
  // true and false are absent as well, and so false must not be mistaken for "not_synced".
  const Row rows[] = {
      {R"("synced")", true},          {R"("not_synced")", false},     {R"("Synced")", std::nullopt},
      {R"(" synced")", std::nullopt}, {R"("synced ")", std::nullopt}, {"true", std::nullopt},
      {"false", std::nullopt},        {"null", std::nullopt},         {R"("yes")", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(default_sync(J(row.json)), row.want) << row.json;
}

TEST(LenientShareReview, Table) {
  struct Row {
    const char* json;
    std::optional<std::uint64_t> want;
  };
  // Zero is a real count and differs from absent. The rules of `count` apply to the member, so 4.0
  // and "4" are refused, and a repeated key gives absent even though both of its values are valid.
  // A bare 4 has no "old_links" to look up.
  const Row rows[] = {
      {R"({"old_links":4})", 4u},
      {R"({"old_links":0,"other":"x"})", 0u},
      {R"({"old_links":-1})", std::nullopt},
      {R"({"old_links":4.0})", std::nullopt},
      {R"({"old_links":4e0})", std::nullopt},
      {R"({"old_links":"4"})", std::nullopt},
      {R"({"old_links":null})", std::nullopt},
      {R"({"other":4})", std::nullopt},
      {R"({"old_links":4,"old_links":5})", std::nullopt},
      {"4", std::nullopt},
      {"[4]", std::nullopt},
      {"null", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(share_review(J(row.json)), row.want) << row.json;
}

TEST(LenientModuleCounts, Table) {
  struct Row {
    const char* json;
    ModuleCounts want;
  };
  // A bad member costs only itself: "nessuno" names no kind, "2" is a string, and -1 and 1.5 are
  // not counts. Keys are matched with their case, so "Trash" is not the kind "trash" and does not
  // make it a duplicate either.
  const Row rows[] = {
      {R"({"approvals":3,"deadlines":0,"nessuno":5,"trash":"2"})",
       {{WebLinkKind::kApprovals, 3}, {WebLinkKind::kDeadlines, 0}}},
      {R"({"restore_point":1,"shared_by_me":2,"Trash":4,"trash":-1,"activity":1.5})",
       {{WebLinkKind::kSharedByMe, 2}, {WebLinkKind::kRestorePoint, 1}}},
      // A kind given twice is ambiguous; the other kinds still count.
      {R"({"trash":1,"devices":2,"trash":3})", {{WebLinkKind::kDevices, 2}}},
      {R"([{"approvals":3}])", {}},
      {"null", {}},
      {"3", {}},
  };
  for (const Row& row : rows) EXPECT_EQ(module_counts(J(row.json)), row.want) << row.json;
}

TEST(LenientWebLinks, Table) {
  struct Row {
    const char* json;
    std::vector<WebLink> want;
  };
  // The expected lists follow the order of the kinds, not of the input: "trash" is written first
  // in the first row, yet activity leads. That row also loses "devices" for its http link and
  // "Approvals" for its capital letter. A repeated kind is dropped even when both links are good.
  const Row rows[] = {
      {R"({"trash":" https://a.example/t ","activity":"https://a.example/a",
           "devices":"http://a.example/d","Approvals":"https://a.example/p"})",
       {{WebLinkKind::kActivity, "https://a.example/a"},
        {WebLinkKind::kTrash, "https://a.example/t"}}},
      {R"({"restore_point":"https://a.example/r","email_pec":"https://a.example/e",
           "document_requests":7,"deadlines":null,"shared_by_me":"https://a.example/s"})",
       {{WebLinkKind::kSharedByMe, "https://a.example/s"},
        {WebLinkKind::kEmailPec, "https://a.example/e"},
        {WebLinkKind::kRestorePoint, "https://a.example/r"}}},
      {R"({"trash":"https://a.example/1","trash":"https://a.example/2"})", {}},
      {R"(["https://a.example/"])", {}},
      {"null", {}},
  };
  for (const Row& row : rows) EXPECT_EQ(web_links(J(row.json)), row.want) << row.json;
}

TEST(LenientModules, Table) {
  struct Row {
    const char* json;
    std::optional<std::vector<std::string>> want;
  };
  using List = std::vector<std::string>;
  // Strings pass through unchanged, so duplicates, the empty string and outer spaces stay, while
  // numbers and null drop out. An array without any string gives an empty list, which differs from
  // the absent result for a value that is no array.
  const Row rows[] = {
      {R"(["plesk_backup",7," restore_point ","plesk_backup","",null])",
       List{"plesk_backup", " restore_point ", "plesk_backup", ""}},
      {"[]", List{}},
      {"[1,true]", List{}},
      {"null", std::nullopt},
      {R"({"plesk_backup":true})", std::nullopt},
      {R"("plesk_backup")", std::nullopt},
      {"0", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(modules(J(row.json)), row.want) << row.json;
}

TEST(LenientLogo, Table) {
  struct Row {
    const char* json;
    std::optional<AccountLogo> want;
  };
  // Only a missing, blank or non-string hash, or a record that cannot be read, costs the logo; a
  // bad url becomes "" and the other two fields become absent. In array form the values go by
  // position: url, hash, content_type, source. A repeated known key fails the record even if it is
  // not the hash, but an unknown key such as "extra" is ignored.
  const Row rows[] = {
      {R"({"url":"https://a.example/l.png","hash":"abc"})",
       AccountLogo{.url = "https://a.example/l.png", .hash = "abc"}},
      {R"({"hash":" abc ","content_type":"image/png","source":"tenant","extra":[1]})",
       AccountLogo{.url = "", .hash = "abc", .content_type = "image/png", .source = "tenant"}},
      {R"({"hash":"abc","url":5,"content_type":" ","source":null})",
       AccountLogo{.url = "", .hash = "abc"}},
      {R"(["u","h","image/svg+xml"])",
       AccountLogo{.url = "u", .hash = "h", .content_type = "image/svg+xml"}},
      {R"({"url":"https://a.example/l.png"})", std::nullopt},
      {R"({"url":"https://a.example/l.png","hash":"  "})", std::nullopt},
      {R"({"hash":12})", std::nullopt},
      {R"({"hash":"abc","hash":"def"})", std::nullopt},
      {R"({"url":"u","hash":"abc","url":"v"})", std::nullopt},
      {R"(["u","h","t","s","x"])", std::nullopt},
      {R"("https://a.example/l.png")", std::nullopt},
      {"7", std::nullopt},
      {"true", std::nullopt},
      {"null", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(logo(J(row.json)), row.want) << row.json;
}

TEST(LenientGroups, Table) {
  struct Row {
    const char* json;
    std::vector<UserGroup> want;
  };
  // The name stands in for an id that is missing, null or a fraction such as 2.5, but not for "",
  // which is kept. Roles are trimmed yet matched with their case: " admin " is kAdmin, "Admin" is
  // kUnknown, and a blank role is absent. Groups without a usable name vanish singly, as ids 1 to
  // 3 do before "D".
  const Row rows[] = {
      {R"([{"id":7,"name":"  Vendite ","role":"editor"}])",
       {{.id = "7", .name = "Vendite", .role = WorkspaceRole::kEditor}}},
      {R"([{"name":" Soci "},{"id":2.5,"name":"Uffici"},{"id":"","name":"Vuoto"}])",
       {{.id = "Soci", .name = "Soci"},
        {.id = "Uffici", .name = "Uffici"},
        {.id = "", .name = "Vuoto"}}},
      {R"([{"id":-4,"name":"N","role":"Admin","role_label":" Capo "},
           {"id":" x ","name":"M","role":" admin "},{"id":null,"name":"O","role":"  "}])",
       {{.id = "-4", .name = "N", .role = WorkspaceRole::kUnknown, .role_label = "Capo"},
        {.id = " x ", .name = "M", .role = WorkspaceRole::kAdmin},
        {.id = "O", .name = "O"}}},
      // Beyond the signed 64-bit range an integer id is no id.
      {R"([{"id":9223372036854775807,"name":"A"},{"id":9223372036854775808,"name":"B"}])",
       {{.id = "9223372036854775807", .name = "A"}, {.id = "B", .name = "B"}}},
      {R"([{"id":1,"name":5},{"id":2},{"id":3,"name":"  "},{"id":4,"name":"D","role":"contributor"}])",
       {{.id = "4", .name = "D", .role = WorkspaceRole::kContributor}}},
      {R"([["g1","Primo","admin"],["g2","Secondo"]])",
       {{.id = "g1", .name = "Primo", .role = WorkspaceRole::kAdmin},
        {.id = "g2", .name = "Secondo"}}},
      // One unreadable element empties the whole list.
      {R"([{"id":1,"name":"A"},"B"])", {}},
      {R"([{"id":1,"name":"A"},3])", {}},
      {R"([{"id":1,"name":"A"},{"name":"B","name":"C"}])", {}},
      {R"([{"id":1,"name":"A"},["a","b","c","d","e"]])", {}},
      {R"({"id":1,"name":"A"})", {}},
      {"null", {}},
      {"[]", {}},
  };
  for (const Row& row : rows) EXPECT_EQ(groups(J(row.json)), row.want) << row.json;
}

TEST(LenientTenant, Table) {
  struct Row {
    const char* json;
    TenantInfo want;
  };
  // Ids keep their spaces while names are trimmed. A record whose fields are both unusable still
  // reads, and gives "0" with an empty name. A third array element or a repeated id fails the
  // whole record, so even a good name beside it is lost.
  const Row rows[] = {
      {R"({"id":12,"name":" Rossi Srl "})", {"12", "Rossi Srl"}},
      {R"({"id":-3})", {"-3", ""}},
      {R"({"name":"Rossi"})", {"0", "Rossi"}},
      {R"({"id":1.5,"name":7})", {"0", ""}},
      {R"({"id":" t-1 ","name":"  "})", {" t-1 ", ""}},
      {R"({"id":"0"})", TenantInfo::none()},
      {R"(["t9","Nove"])", {"t9", "Nove"}},
      {R"(["t9"])", {"t9", ""}},
      {R"(["t9","Nove",3])", TenantInfo::none()},
      {R"({"id":1,"id":2,"name":"X"})", TenantInfo::none()},
      {R"("Rossi")", TenantInfo::none()},
      {"null", TenantInfo::none()},
  };
  for (const Row& row : rows) EXPECT_EQ(tenant(J(row.json)), row.want) << row.json;
}

// A record with one strict field after each tolerant one, as the account reads them.
struct Probe {
  std::optional<std::string> organization;
  std::vector<UserGroup> groups;
  std::optional<AccountLogo> logo;
  // Starts as the same value that `tenant` returns for an unreadable section.
  TenantInfo tenant = TenantInfo::none();
  std::optional<std::vector<std::string>> modules;
  std::vector<WebLink> web_links;
  ModuleCounts counts;
  std::optional<std::string> root_web_url;
  bool downloadable = false;
  std::string tail;

  static constexpr std::string_view kName = "Probe";
  // `text` is overloaded, so a lambda has to pick the version that takes a JSON value. The other
  // readers are named with `lenient::` because members such as `groups` and `logo` would otherwise
  // hide the functions of the same name.
  static constexpr auto kFields = base::json::fields(
      base::json::tolerant(&Probe::organization, "organization",
                           [](const Value& f) { return text(f); }),
      base::json::tolerant(&Probe::groups, "groups", lenient::groups),
      base::json::tolerant(&Probe::logo, "logo", lenient::logo),
      base::json::tolerant(&Probe::tenant, "tenant", lenient::tenant),
      base::json::tolerant(&Probe::modules, "modules", lenient::modules),
      base::json::tolerant(&Probe::web_links, "web_links", lenient::web_links),
      base::json::tolerant(&Probe::counts, "module_counts", lenient::module_counts),
      base::json::tolerant(&Probe::root_web_url, "root_web_url", lenient::https_url),
      base::json::tolerant(&Probe::downloadable, "downloadable", lenient::flag),
      base::json::required(&Probe::tail, "tail"));
};

TEST(LenientInRecord, OddShapesNeverFailTheRecord) {
  // Each field but the last is valid JSON of the wrong shape. The second group is an array of five
  // elements for four fields, so it takes the good group "G" down with it; the logo repeats its
  // hash, and the tenant array has one element too many.
  auto p = base::json::read_text<Probe>(R"({
      "organization": {"a": [1, {"b": null}]},
      "groups": [{"name": "G"}, [[["deep"]], "n", {"x": 1}, [], 1]],
      "logo": {"hash": "h", "hash": "h"},
      "tenant": [1, 2, 3],
      "modules": {"x": []},
      "web_links": [{"trash": "https://a.example/"}],
      "module_counts": "many",
      "root_web_url": ["https://a.example/"],
      "downloadable": "true",
      "tail": "letto"})");
  ASSERT_TRUE(p) << p.error().message;
  EXPECT_EQ(p->organization, std::nullopt);
  EXPECT_THAT(p->groups, IsEmpty());
  EXPECT_EQ(p->logo, std::nullopt);
  EXPECT_EQ(p->tenant, TenantInfo::none());
  EXPECT_EQ(p->modules, std::nullopt);
  EXPECT_THAT(p->web_links, IsEmpty());
  EXPECT_THAT(p->counts, IsEmpty());
  EXPECT_EQ(p->root_web_url, std::nullopt);
  EXPECT_FALSE(p->downloadable);
  // The strict field comes after all the odd ones, so reading it shows that they were passed over
  // completely.
  EXPECT_EQ(p->tail, "letto");
}

TEST(LenientInRecord, MalformedJsonInsideAFieldFailsTheRecord) {
  // Tolerance is for the kind of a value, not for broken syntax. The faults are an unclosed
  // string, trailing or missing commas, a misspelt literal, a leading zero, an unknown escape and
  // a capitalised True; each must fail the record instead of giving an absent field.
  const char* fields[] = {
      R"("organization": "Rossi)",
      R"("groups": [{"name": "G"},])",
      R"("logo": {"hash": "h" "url": "u"})",
      R"("tenant": {"id": 1, })",
      R"("modules": ["a" "b"])",
      R"("web_links": {"trash": tru})",
      R"("module_counts": {"trash": 01})",
      R"("root_web_url": "https://a.example/\q")",
      R"("downloadable": True)",
  };
  for (const char* field : fields) {
    // The rest of the record is well formed, so a failure can only come from the field under test.
    const std::string text = std::string("{") + field + R"(, "tail": "x"})";
    EXPECT_FALSE(base::json::read_text<Probe>(text)) << text;
  }
  // And a premature end of the text inside the field.
  EXPECT_FALSE(base::json::read_text<Probe>(R"({"tail": "x", "groups": [{"name": "G")"));
}

TEST(LenientRawRecords, ShortArraysLeaveTrailingFieldsAbsentAndLongOnesFail) {
  // A single element fills the first field, `id`, and the name stays absent.
  auto group = base::json::read_text<RawGroup>(R"([5])");
  ASSERT_TRUE(group);
  EXPECT_EQ(group->id->as_text(), "5");
  EXPECT_FALSE(group->name.has_value());
  EXPECT_TRUE(base::json::read_text<RawGroup>(R"([1,"n","r","l"])"));
  // The extra element counts even when it is null: five elements for four fields fail.
  EXPECT_FALSE(base::json::read_text<RawGroup>(R"([1,"n","r","l",null])"));
  // An empty array is a readable raw logo with no fields set; it is `logo` that then refuses it
  // for want of a hash.
  EXPECT_TRUE(base::json::read_text<RawLogo>(R"([])"));
  EXPECT_FALSE(base::json::read_text<RawLogo>(R"(["u","h","t","s","x"])"));
  EXPECT_TRUE(base::json::read_text<RawTenant>(R"(["1","n"])"));
  EXPECT_FALSE(base::json::read_text<RawTenant>(R"(["1","n",null])"));
}

}  // namespace
}  // namespace corvessa::protocol::lenient
