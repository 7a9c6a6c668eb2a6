/*
 * Tests how ServerInfo is read from JSON and what its accessors make of the result. Many tests
 * start from one minimal document: doc_with replaces or removes keys in it, read_with returns the
 * outcome of reading it, and info_with expects that reading to succeed. A table row therefore
 * shows the effect of just the keys it names. The reading tests cover required and optional keys,
 * the array form and the place named in an error; the capability tests cover switches, feature
 * names, limits and addresses.
 */
#include "protocol/server_info.h"

#include <gtest/gtest.h>

#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json/json.h"

namespace corvessa::protocol {
namespace {

using base::json::Object;
using base::json::Value;

// Holds the seven required keys and nothing else, so that removing one must make the read fail and
// a test of an optional key only has to add that key.
constexpr std::string_view kMinimal = R"({
  "api_version": "1",
  "server_version": "1.25.0",
  "min_client_version": "1.0.0",
  "features": [],
  "auth_methods": [],
  "upload": {"tus_endpoint": "/tus", "max_chunk_size": 1048576},
  "longpoll_max_wait_s": 30
})";

// Parses text supplied by the test itself. ASSERT cannot be used in a function that returns a
// value, so a parse failure is recorded and a default Value goes back.
Value parsed(std::string_view text) {
  auto v = base::json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : Value();
}

using Fields = std::initializer_list<std::pair<std::string_view, const char*>>;

// The minimal document with each key set to its JSON text, or removed when
// the text is null.
Value doc_with(Fields fields) {
  Value doc = parsed(kMinimal);
  // A reference into doc, so the edits below change the document that is returned. The dereference
  // relies on kMinimal being an object.
  Object& members = *doc.as_object();
  for (const auto& [key, json] : fields) {
    // The old member goes first because a document with the same key twice is refused. A replaced
    // key ends up last, which the object form allows, and a key that was not there is simply
    // added.
    std::erase_if(members, [&](const auto& m) { return m.first == key; });
    // A null pointer leaves the key removed, while the text "null" adds it with a JSON null. The
    // tables below use both.
    if (json != nullptr) members.emplace_back(std::string(key), parsed(json));
  }
  return doc;
}

// Leaves success or failure to the caller, so it serves both the refusal tables and the accepted
// ones.
std::expected<ServerInfo, base::json::Error> read_with(std::string_view key, const char* json) {
  return base::json::read<ServerInfo>(doc_with({{key, json}}));
}

// A failed read is reported with the whole document, and a default record is returned so that the
// caller can go on.
ServerInfo info_with(Fields fields) {
  const Value doc = doc_with(fields);
  auto info = base::json::read<ServerInfo>(doc);
  EXPECT_TRUE(info) << base::json::write_compact(doc) << ": " << info.error().message;
  return info.value_or(ServerInfo{});
}

TEST(ServerInfoRead, MinimalDocument) {
  auto info = base::json::read_text<ServerInfo>(kMinimal);
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_EQ(info->api_version, "1");
  EXPECT_EQ(info->server_version, "1.25.0");
  EXPECT_EQ(info->min_client_version, "1.0.0");
  EXPECT_TRUE(info->features.empty());
  EXPECT_TRUE(info->auth_methods.empty());
  EXPECT_EQ(info->upload, (UploadLimits{.tus_endpoint = "/tus", .max_chunk_size = 1048576}));
  EXPECT_EQ(info->longpoll_max_wait_s, 30u);
  // Everything else absent.
  ServerInfo want;
  want.api_version = "1";
  want.server_version = "1.25.0";
  want.min_client_version = "1.0.0";
  // Copied because upload was checked on its own above. The comparison then mainly proves that the
  // fields not set here are empty.
  want.upload = info->upload;
  want.longpoll_max_wait_s = 30;
  EXPECT_EQ(*info, want);
  // Reading the text directly and reading an already parsed value must give equal records.
  EXPECT_EQ(base::json::read<ServerInfo>(parsed(kMinimal)).value(), *info);
}

TEST(ServerInfoRead, OneFailurePerRule) {
  struct Row {
    const char* key;
    const char* json;  // null removes the key
  };
  // The rows first remove each required key, then set five of them to null, then try wrong types
  // and ranges: 4294967296 is 2^32, one more than a 32-bit field holds. Faults inside optional
  // sections count as well. {"page_max":null} in trash fails the whole read, because a section may
  // be absent but not malformed.
  const Row rows[] = {
      {"api_version", nullptr},
      {"server_version", nullptr},
      {"min_client_version", nullptr},
      {"features", nullptr},
      {"auth_methods", nullptr},
      {"upload", nullptr},
      {"longpoll_max_wait_s", nullptr},
      {"api_version", "null"},
      {"features", "null"},
      {"auth_methods", "null"},
      {"upload", "null"},
      {"longpoll_max_wait_s", "null"},
      {"api_version", "1"},
      {"server_version", "[\"1\"]"},
      {"features", R"(["trash",1])"},
      {"features", R"("trash")"},
      {"auth_methods", R"([{"id":"a","kind":"sso","label":"l"}])"},
      {"auth_methods", R"({"id":"a","kind":"password","label":"l"})"},
      {"upload", R"({"tus_endpoint":"/tus"})"},
      {"upload", R"("/tus")"},
      {"longpoll_max_wait_s", "-1"},
      {"longpoll_max_wait_s", "1.5"},
      {"longpoll_max_wait_s", "4294967296"},
      {"password_reset_url", "false"},
      {"tenant_name", "5"},
      {"max_parallel_transfers", "4294967296"},
      {"max_parallel_transfers", R"("4")"},
      {"trash", R"("/trash")"},
      {"trash", R"({"page_max":null})"},
      {"account_settings_url", "[]"},
      {"limits", "12"},
      {"limits", R"({"max_folder_depth":-1})"},
      {"delete", R"({"recursive_default":null})"},
      {"legal_pages", R"("true")"},
      {"legal_urls", R"({"terms":"t","privacy":"p","cookies":"c"})"},
      {"shared", R"({"read_only":null})"},
      {"device_wipe", "1"},
      {"browser_login", R"("true")"},
      {"ransomware_list", "0"},
      {"security_pause", "{}"},
  };
  for (const Row& row : rows) {
    // EXPECT keeps the loop going, so one row that is wrongly accepted does not hide the others.
    EXPECT_FALSE(read_with(row.key, row.json))
        << row.key << " = " << (row.json ? row.json : "(missing)");
  }
  // The required keys are all there, but api_version comes twice, and the repetition must be
  // refused.
  EXPECT_FALSE(base::json::read_text<ServerInfo>(
      R"({"api_version":"1","api_version":"1","server_version":"1","min_client_version":"1",
          "features":[],"auth_methods":[],"upload":{"tus_endpoint":"","max_chunk_size":1},
          "longpoll_max_wait_s":1})"));
  // A bare string is neither the object form nor the array form.
  EXPECT_FALSE(base::json::read_text<ServerInfo>(R"("server-info")"));
}

TEST(ServerInfoRead, AcceptedValues) {
  struct Row {
    const char* key;
    const char* json;
  };
  // 4294967295 is 2^32 - 1, the largest value the field can hold. Null is accepted for these
  // optional keys, feature names are not checked against a known list, and an unknown key is
  // ignored whatever it contains.
  const Row rows[] = {
      {"longpoll_max_wait_s", "0"},
      {"longpoll_max_wait_s", "4294967295"},
      {"api_version", R"("2")"},
      {"features", R"(["tus","tus","Trash"])"},
      {"password_reset_url", "null"},
      {"tenant_name", "null"},
      {"max_parallel_transfers", "null"},
      {"trash", "null"},
      {"limits", "null"},
      {"delete", "{}"},
      {"legal_pages", "null"},
      {"legal_urls", "null"},
      {"shared", "null"},
      {"shared", "{}"},
      {"device_wipe", "false"},
      {"unknown_key", R"({"anything":[1,2]})"},
  };
  for (const Row& row : rows) {
    auto info = read_with(row.key, row.json);
    EXPECT_TRUE(info) << row.key << " = " << row.json << ": " << info.error().message;
  }
  // The list is kept as sent: the repeated "tus" and the capital in "Trash" both remain.
  EXPECT_EQ(read_with("features", R"(["tus","tus","Trash"])")->features,
            (std::vector<std::string>{"tus", "tus", "Trash"}));
  // An empty object is a present section filled with defaults, unlike null or a missing key, which
  // leave the optional empty.
  EXPECT_EQ(read_with("shared", "{}")->shared, (SharedInfo{"", false}));
  EXPECT_EQ(read_with("delete", "{}")->delete_info, DeleteInfo{});
}

TEST(ServerInfoRead, ArrayFormNeedsTheFirstNineElements) {
  // The elements follow the order of kFields. The two nulls stand for password_reset_url, the
  // sixth, and tenant_name, the ninth.
  const std::string nine =
      R"("1","1.25.0","1.0.0",["trash"],[],null,{"tus_endpoint":"/tus","max_chunk_size":1},30,null)";
  auto info = base::json::read_text<ServerInfo>("[" + nine + "]");
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_EQ(info->features, std::vector<std::string>{"trash"});
  EXPECT_EQ(info->max_parallel_transfers, std::nullopt);
  EXPECT_EQ(info->security_pause, std::nullopt);

  // Cutting at the last comma drops the final null. The eight elements left must fail, since
  // tenant_name may be null here but not missing.
  const std::string eight = nine.substr(0, nine.rfind(','));
  EXPECT_FALSE(base::json::read_text<ServerInfo>("[" + eight + "]"));

  // Twelve more elements bring the array to 21, one for each entry of kFields. The values checked
  // below would show a shift: 4 is max_parallel_transfers, the depth of 7 sits in limits, and the
  // closing true is security_pause.
  const std::string all = nine +
                          R"(,4,{},null,{"max_folder_depth":7},{},true,null,{},true,null,null,)"
                          R"(true)";
  auto full = base::json::read_text<ServerInfo>("[" + all + "]");
  ASSERT_TRUE(full) << full.error().message;
  EXPECT_EQ(full->max_parallel_transfers, 4u);
  EXPECT_EQ(full->trash, TrashLimits{});
  EXPECT_EQ(full->max_folder_depth(), 7u);
  EXPECT_EQ(full->legal_pages, true);
  EXPECT_EQ(full->device_wipe, true);
  EXPECT_EQ(full->security_pause, true);
  // A 22nd element has no field to belong to, so even a null there is refused.
  EXPECT_FALSE(base::json::read_text<ServerInfo>("[" + all + ",null]"));

  // Within the first nine an optional value is written as null, not left out.
  EXPECT_FALSE(base::json::read_text<ServerInfo>(
      R"(["1","1","1",[],[],{"tus_endpoint":"/tus","max_chunk_size":1},30,null,null])"));
}

TEST(ServerInfoCapabilities, SwitchOrFeature) {
  struct Accessor {
    const char* name;
    // A pointer to a member function lets one loop run the same cases over all four accessors.
    bool (ServerInfo::*enabled)() const;
  };
  const Accessor accessors[] = {
      {"device_wipe", &ServerInfo::device_wipe_enabled},
      {"browser_login", &ServerInfo::browser_login_enabled},
      {"security_pause", &ServerInfo::security_pause_enabled},
      {"ransomware_list", &ServerInfo::ransomware_list_enabled},
  };
  // The four states of a switch: key left out, null, false and true. Of these only true may turn
  // the capability on by itself.
  const std::optional<const char*> switches[] = {std::nullopt, "null", "false", "true"};
  for (const Accessor& a : accessors) {
    const std::string name = a.name;
    // The name comes second, so a check of the first entry alone would not find it.
    const std::string listed = R"(["tus",")" + name + R"("])";
    // For device_wipe this lists "device_wipe ", " device_wipe", "Device_wipe" and "device_wipes",
    // none of which may match. Subtracting 32 gives the ASCII capital, turning d (100) into D
    // (68), and needs a name that starts with a small letter.
    const std::string near_misses = R"([")" + name + R"( "," )" + name + R"(",")" +
                                    std::string(1, static_cast<char>(name[0] - 32)) +
                                    name.substr(1) + R"(",")" + name + R"(s"])";
    for (const auto& sw : switches) {
      // The null pointer stands for an empty feature list. It is cast because the type of the
      // braced list cannot be deduced from a bare nullptr next to string pointers.
      for (const std::string* features :
           {static_cast<const std::string*>(nullptr), &listed, &near_misses}) {
        // value_or(nullptr) turns a switch that is left out into the null by which doc_with
        // removes a key.
        const ServerInfo info = info_with(
            {{name, sw.value_or(nullptr)}, {"features", features ? features->c_str() : "[]"}});
        // The expected answer is on for a true switch or for the exact name in the list, so false
        // together with a listed name still means on. features is compared by address, which tells
        // which of the three lists is in use.
        const bool want = (sw && std::string_view(*sw) == "true") || features == &listed;
        EXPECT_EQ((info.*a.enabled)(), want)
            << name << " " << sw.value_or("(missing)") << " " << (features ? *features : "[]");
      }
    }
  }
}

TEST(ServerInfoCapabilities, TrashOperationIdsHaveNoSwitch) {
  EXPECT_TRUE(info_with({{"features", R"(["x","trash_operation_id"])"}}).trash_operation_ids());
  // Entries are compared whole, so the longer trash_operation_ids does not count as
  // trash_operation_id.
  EXPECT_FALSE(info_with({{"features", R"(["trash_operation_ids"])"}}).trash_operation_ids());
  // No field has this key, so it is ignored as unknown and turns nothing on.
  EXPECT_FALSE(info_with({{"trash_operation_id", "true"}}).trash_operation_ids());
  // The switch of one capability must not turn on another.
  const ServerInfo wipe_only = info_with({{"device_wipe", "true"}});
  EXPECT_TRUE(wipe_only.device_wipe_enabled());
  EXPECT_FALSE(wipe_only.trash_operation_ids());
}

TEST(ServerInfoCapabilities, TrashNeedsSectionAndFeature) {
  struct Row {
    const char* trash;     // null: no key
    const char* features;  // null: the minimal empty list
    bool offered;
  };
  // Limits are offered only when the section is there and "trash" is listed exactly. A repeated
  // entry makes no difference, while a capital, a trailing space, a missing section or a null one
  // means no limits.
  const Row rows[] = {
      {R"({"page_max":50})", R"(["trash"])", true},
      {R"({"page_max":50})", R"(["tus","trash","trash"])", true},
      {R"({"page_max":50})", nullptr, false},
      {R"({"page_max":50})", R"(["Trash"])", false},
      {R"({"page_max":50})", R"(["trash "])", false},
      {nullptr, R"(["trash"])", false},
      {"null", R"(["trash"])", false},
  };
  for (const Row& row : rows) {
    auto info = base::json::read<ServerInfo>(
        doc_with({{"trash", row.trash}, {"features", row.features ? row.features : "[]"}}));
    ASSERT_TRUE(info);
    // Points into info, which therefore has to stay alive while limits is used.
    const TrashLimits* limits = info->trash_limits();
    ASSERT_EQ(limits != nullptr, row.offered)
        << (row.trash ? row.trash : "(missing)") << " " << (row.features ? row.features : "[]");
    if (limits) {
      // Compares addresses, to show that the accessor returns the record's own section and not a
      // copy.
      EXPECT_EQ(limits, &*info->trash);
      EXPECT_EQ(limits->page_max, 50u);
    }
  }
}

TEST(ServerInfoCapabilities, MaxFolderDepth) {
  struct Row {
    const char* limits;
    std::optional<std::uint32_t> want;
  };
  // Five ways to state no limit: no section, a null section, an empty one, a null depth and a
  // depth of 0. All of them must look the same to the caller.
  const Row rows[] = {
      {nullptr, std::nullopt},
      {"null", std::nullopt},
      {"{}", std::nullopt},
      {R"({"max_folder_depth":null})", std::nullopt},
      {R"({"max_folder_depth":0})", std::nullopt},
      {R"({"max_folder_depth":12})", 12u},
  };
  for (const Row& row : rows) {
    auto info = read_with("limits", row.limits);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->max_folder_depth(), row.want) << (row.limits ? row.limits : "(missing)");
  }
}

TEST(ServerInfoCapabilities, LegalPageUrls) {
  // The four mandatory addresses without the outer braces, so that rows can append an acceptance
  // key. The spaces around the terms address must be gone in the result.
  const std::string good =
      R"("terms":" https://a.example/termini ","privacy":"https://a.example/p",)"
      R"("cookies":"https://a.example/c","acceptable_use":"https://a.example/u")";
  struct Row {
    const char* legal_pages;  // null: no key
    std::string legal_urls;   // empty: no key
    std::optional<LegalUrls> want;
  };
  // The expected result for good: terms without its spaces and no acceptance page.
  const LegalUrls cleaned{"https://a.example/termini", "https://a.example/p", "https://a.example/c",
                          "https://a.example/u", std::nullopt};
  LegalUrls with_acceptance = cleaned;
  with_acceptance.acceptance = "https://a.example/accetta";
  // An http acceptance page is dropped and the other four stay. An http cookies page, a user name
  // inside an address or an empty terms text leaves no result at all. The last four rows keep the
  // addresses but switch legal_pages to false, null or missing, or keep the switch and leave out
  // the addresses.
  const Row rows[] = {
      {"true", "{" + good + "}", cleaned},
      {"true", "{" + good + R"(,"acceptance":"https://a.example/accetta "})", with_acceptance},
      {"true", "{" + good + R"(,"acceptance":"http://a.example/accetta"})", cleaned},
      {"true", "{" + good + R"(,"acceptance":null})", cleaned},
      {"true",
       R"({"terms":"https://a.example/t","privacy":"https://a.example/p",)"
       R"("cookies":"http://a.example/c","acceptable_use":"https://a.example/u",)"
       R"("acceptance":"https://a.example/a"})",
       std::nullopt},
      {"true",
       R"({"terms":"https://a.example/t","privacy":"https://a.example/p",)"
       R"("cookies":"https://a.example/c","acceptable_use":"https://utente@a.example/u"})",
       std::nullopt},
      {"true",
       R"({"terms":"","privacy":"https://a.example/p",)"
       R"("cookies":"https://a.example/c","acceptable_use":"https://a.example/u"})",
       std::nullopt},
      {"false", "{" + good + "}", std::nullopt},
      {"null", "{" + good + "}", std::nullopt},
      {nullptr, "{" + good + "}", std::nullopt},
      {"true", "", std::nullopt},
  };
  for (const Row& row : rows) {
    // An empty legal_urls in a row becomes the null pointer that removes the key. The c_str
    // pointers stay valid because rows outlives the call.
    const Value doc =
        doc_with({{"legal_pages", row.legal_pages},
                  {"legal_urls", row.legal_urls.empty() ? nullptr : row.legal_urls.c_str()}});
    auto info = base::json::read<ServerInfo>(doc);
    // An unusable address does not fail the read, which takes any string here; it is the accessor
    // that turns it down.
    ASSERT_TRUE(info) << base::json::write_compact(doc);
    EXPECT_EQ(info->legal_page_urls(), row.want) << base::json::write_compact(doc);
  }
}

TEST(ServerInfoRead, NestedFaultsSayWhere) {
  struct Row {
    std::string_view key;
    const char* json;
    const char* where;
  };
  // The path leads to the innermost faulty value, with list positions counted from 0, so the kind
  // of the third method is auth_methods[2].kind. An element of an array form is named by its
  // field, as with the fourth legal address. A missing key is reported at the record that lacks
  // it, here upload.
  const Row rows[] = {
      {"auth_methods",
       R"([{"id":"a","kind":"password","label":"A"},{"id":"b","kind":"password","label":"B"},)"
       R"({"id":"c","kind":"magic","label":"C"}])",
       "auth_methods[2].kind"},
      {"upload", R"({"tus_endpoint":"/tus","max_chunk_size":"big"})", "upload.max_chunk_size"},
      {"legal_urls", R"(["t","p","c",7])", "legal_urls.acceptable_use"},
      {"features", R"(["a",1])", "features[1]"},
      {"upload", R"({"tus_endpoint":"/tus"})", "upload"},
  };
  for (const Row& row : rows) {
    auto info = read_with(row.key, row.json);
    // ASSERT, because error() may be called only on a failed result.
    ASSERT_FALSE(info) << row.json;
    EXPECT_EQ(info.error().where(), row.where) << info.error().text();
  }
}

}  // namespace
}  // namespace corvessa::protocol
