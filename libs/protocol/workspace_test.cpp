/*
 * Pins how team space records read from JSON: which members may be left out, which turn into
 * absent when their value is unusable, and which fail the whole record with an exact message. Many
 * texts are made by adding members to one shared set of required ones, and the result is compared
 * with a base space changed to match. Roles are also written back, and the structs are read in
 * their array form as well as their object form.
 */
#include "protocol/workspace.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/json/json.h"

namespace corvessa::protocol {
namespace {

namespace json = base::json;

// The required keys of a space.
constexpr const char* kSpaceBase =
    R"("id":"w1","name":"Vendite","role":"editor","permissions":{},"cursor":"c1")";

// The members are raw JSON text placed after the required ones, with a comma only when there are
// some. Naming a required key again therefore makes a duplicate, which the failure table uses for
// "role".
std::string space_with(const std::string& members) {
  return "{" + std::string(kSpaceBase) + (members.empty() ? "" : "," + members) + "}";
}

// The value that kSpaceBase reads as, so the two must change together. The permissions stay at
// their defaults, which is what the empty object in the text gives, and root_id "0" is what a
// space without that key must read as.
WorkspaceInfo base_space() {
  return WorkspaceInfo{
      .id = "w1",
      .name = "Vendite",
      .role = WorkspaceRole::kEditor,
      .root_id = NodeId("0"),
      .cursor = Cursor("c1"),
  };
}

TEST(WorkspaceInfo, Defaults) {
  struct Row {
    std::string text;
    std::function<void(WorkspaceInfo&)> expect;  // how the space differs from the base one
  };
  // An empty root_id is kept as given; the default stands in only for a missing key. A web_url is
  // trimmed, and one that is not https, not a string or null reads as absent. Counts take unsigned
  // integers only: 18446744073709551615 is kept, while one more, -1, 1.5, 1e3 and "42" read as
  // absent. "Cursor" is an unknown key because case matters, and the unknown "quota" may even be
  // repeated.
  const Row rows[] = {
      {space_with(""), [](WorkspaceInfo&) {}},
      {space_with(R"("role_label":null)"), [](WorkspaceInfo&) {}},
      {space_with(R"("role_label":"Redattore")"),
       [](WorkspaceInfo& w) { w.role_label = "Redattore"; }},
      {space_with(R"("root_id":"r9")"), [](WorkspaceInfo& w) { w.root_id = NodeId("r9"); }},
      {space_with(R"("root_id":"")"), [](WorkspaceInfo& w) { w.root_id = NodeId(""); }},
      {space_with(R"("web_url":" https://files.example.it/w/1 ")"),
       [](WorkspaceInfo& w) { w.web_url = "https://files.example.it/w/1"; }},
      {space_with(R"("web_url":"http://files.example.it/w/1")"), [](WorkspaceInfo&) {}},
      {space_with(R"("web_url":42)"), [](WorkspaceInfo&) {}},
      {space_with(R"("web_url":null)"), [](WorkspaceInfo&) {}},
      {space_with(R"("size_bytes":0,"file_count":18446744073709551615)"),
       [](WorkspaceInfo& w) {
         // Zero is a present value and must not be mistaken for an absent one.
         w.size_bytes = 0;
         w.file_count = 18446744073709551615ull;
       }},
      {space_with(R"("size_bytes":18446744073709551616)"), [](WorkspaceInfo&) {}},
      {space_with(R"("size_bytes":-1,"file_count":1.5)"), [](WorkspaceInfo&) {}},
      {space_with(R"("size_bytes":1e3,"file_count":"42")"), [](WorkspaceInfo&) {}},
      {space_with(R"("size_bytes":null,"file_count":true)"), [](WorkspaceInfo&) {}},
      {space_with(R"("size_bytes":[],"file_count":{})"), [](WorkspaceInfo&) {}},
      {space_with(R"("Cursor":5,"quota":{"used":[1,2]},"quota":null)"), [](WorkspaceInfo&) {}},
  };
  for (const Row& row : rows) {
    auto space = json::read_text<WorkspaceInfo>(row.text);
    ASSERT_TRUE(space) << row.text << ": " << space.error().message;
    // The base is built anew for each row, so one row's change cannot leak into the next.
    WorkspaceInfo expected = base_space();
    row.expect(expected);
    EXPECT_EQ(*space, expected) << row.text;
  }
}

// A role reads from a string or from an object with one key whose value is null. Names match by
// exact case, so "Admin" falls to kUnknown just as "viewer" and the empty string do.
TEST(WorkspaceInfo, Roles) {
  struct Row {
    const char* role;  // JSON text
    WorkspaceRole expected;
    const char* written;
  };
  const Row rows[] = {
      {R"("admin")", WorkspaceRole::kAdmin, R"("admin")"},
      {R"("contributor")", WorkspaceRole::kContributor, R"("contributor")"},
      {R"({"editor":null})", WorkspaceRole::kEditor, R"("editor")"},
      {R"("unknown")", WorkspaceRole::kUnknown, R"("unknown")"},
      {R"("viewer")", WorkspaceRole::kUnknown, R"("unknown")"},
      {R"("Admin")", WorkspaceRole::kUnknown, R"("unknown")"},
      {R"("")", WorkspaceRole::kUnknown, R"("unknown")"},
      {R"({"owner":null})", WorkspaceRole::kUnknown, R"("unknown")"},
  };
  for (const Row& row : rows) {
    const std::string text = R"({"id":"w1","name":"V","role":)" + std::string(row.role) +
                             R"(,"permissions":{},"cursor":"c1"})";
    auto space = json::read_text<WorkspaceInfo>(text);
    ASSERT_TRUE(space) << text << ": " << space.error().message;
    EXPECT_EQ(space->role, row.expected) << text;
    // Writing back is not a round trip for roles that are not known: "viewer" has become kUnknown
    // by then and is written as "unknown", so the server's own word is lost.
    EXPECT_EQ(json::write_compact(json::to_value(space->role)), row.written) << text;
  }
  EXPECT_EQ(json::write_compact(json::to_value(std::optional<WorkspaceRole>())), "null");
  EXPECT_EQ(display_name(WorkspaceRole::kAdmin), "Admin");
  EXPECT_EQ(display_name(WorkspaceRole::kEditor), "Editor");
  EXPECT_EQ(display_name(WorkspaceRole::kContributor), "Contributor");
  EXPECT_EQ(display_name(WorkspaceRole::kUnknown), "Unknown");
}

TEST(WorkspaceInfo, Failures) {
  struct Row {
    std::string text;
    const char* message;
  };
  // When several required keys are missing, the first in field order is named: the empty object
  // lacks five and reports id. The catch-all role covers unknown names only, so null and 3 still
  // fail. A null root_id fails because its default serves a missing key, not a null one, while
  // role_label accepts null but not a number.
  const Row rows[] = {
      {"{}", "missing field `id`"},
      {R"({"id":"w1","cursor":"c1"})", "missing field `name`"},
      {R"({"id":"w1","name":"V","permissions":{},"cursor":"c1"})", "missing field `role`"},
      {R"({"id":"w1","name":"V","role":"admin","cursor":"c1"})", "missing field `permissions`"},
      {R"({"id":"w1","name":"V","role":"admin","permissions":{}})", "missing field `cursor`"},
      {space_with(R"("role":"admin")"), "duplicate field `role`"},
      {R"({"id":"w1","name":"V","role":null,"permissions":{},"cursor":"c1"})",
       "invalid type: null, expected string or map"},
      {R"({"id":"w1","name":"V","role":3,"permissions":{},"cursor":"c1"})",
       "invalid type: integer `3`, expected string or map"},
      {R"({"id":"w1","name":"V","role":{"editor":1},"permissions":{},"cursor":"c1"})",
       "invalid type: map, expected string or map"},
      {R"({"id":7,"name":"V","role":"admin","permissions":{},"cursor":"c1"})",
       "invalid type: integer `7`, expected a string"},
      {space_with(R"("root_id":null)"), "invalid type: null, expected a string"},
      {space_with(R"("role_label":5)"), "invalid type: integer `5`, expected a string"},
      {R"({"id":"w1","name":"V","role":"admin","permissions":null,"cursor":"c1"})",
       "invalid type: null, expected struct WorkspacePermissions"},
      {R"({"id":"w1","name":"V","role":"admin","permissions":{"move":"yes"},"cursor":"c1"})",
       R"(invalid type: string "yes", expected a boolean)"},
      // A second key fails even when a tolerant reader discarded the first value.
      {space_with(R"("size_bytes":"x","size_bytes":1)"), "duplicate field `size_bytes`"},
      {space_with(R"("web_url":"http://a","web_url":"https://a")"), "duplicate field `web_url`"},
      {space_with(R"("role_label":null,"role_label":"R")"), "duplicate field `role_label`"},
      {R"("w1")", R"(invalid type: string "w1", expected struct WorkspaceInfo)"},
  };
  for (const Row& row : rows) {
    auto space = json::read_text<WorkspaceInfo>(row.text);
    // The read must have failed before its error is looked at, so this check ends the test if a
    // space comes back.
    ASSERT_FALSE(space) << row.text;
    EXPECT_EQ(space.error().message, row.message) << row.text;
  }
}

// Elements are matched by position in field order. Only the last three, web_url, size_bytes and
// file_count, can be dropped, which gives the minimum of seven. root_id has a default too, but the
// required cursor comes after it, so its place must be filled.
TEST(WorkspaceInfo, ArrayFormHoldsSevenToTenElements) {
  // The null stands for an absent role_label, and the empty array for permissions gives the same
  // defaults as an empty object.
  auto seven = json::read_text<WorkspaceInfo>(R"(["w1","Vendite","editor",null,[],"r9","c1"])");
  ASSERT_TRUE(seven) << seven.error().message;
  WorkspaceInfo expected = base_space();
  expected.root_id = NodeId("r9");
  EXPECT_EQ(*seven, expected);

  // The -1 in the place of size_bytes reads as absent instead of failing the space, so expected
  // leaves that field unset, and the 3 after it still lands in file_count.
  auto ten = json::read_text<WorkspaceInfo>(
      R"(["w1","Vendite","editor","Redattore",{},"r9","c1","https://x.example.it",-1,3])");
  ASSERT_TRUE(ten) << ten.error().message;
  expected.role_label = "Redattore";
  expected.web_url = "https://x.example.it";
  expected.file_count = 3;
  EXPECT_EQ(*ten, expected);

  // Six elements end before the cursor. The message then names the full ten, although seven would
  // have been enough.
  EXPECT_EQ(
      json::read_text<WorkspaceInfo>(R"(["w1","Vendite","editor",null,[],"r9"])").error().message,
      "invalid length 6, expected struct WorkspaceInfo with 10 elements");
  EXPECT_EQ(json::read_text<WorkspaceInfo>(
                R"(["w1","Vendite","editor",null,[],"r9","c1",null,null,null,null])")
                .error()
                .message,
            "invalid length 11, expected fewer elements in array");
}

TEST(WorkspacePermissions, AbsentRightsAllowOnlyViewAndDownload) {
  struct Row {
    const char* text;
    WorkspacePermissions expected;
  };
  // The expected values name only the rights that differ from the defaults. Since each right has a
  // default, an array may stop early: [true,false,true] sets view, download and create, and the
  // other four stay false. The key "delete" fills the member remove, as delete is a reserved word
  // in C++.
  const Row rows[] = {
      {"{}", {}},
      {"[]", {}},
      {R"({"delete":true})", {.remove = true}},
      {R"({"view":false,"download":false,"restore":true,"other":"x"})",
       {.view = false, .download = false, .restore = true}},
      {R"({"create":true,"update":true,"move":true})",
       {.create = true, .update = true, .move = true}},
      {"[false]", {.view = false}},
      {"[true,false,true]", {.download = false, .create = true}},
      {"[true,true,true,true,true,true,true]",
       {.create = true, .update = true, .remove = true, .move = true, .restore = true}},
  };
  for (const Row& row : rows) {
    auto permissions = json::read_text<WorkspacePermissions>(row.text);
    ASSERT_TRUE(permissions) << row.text << ": " << permissions.error().message;
    EXPECT_EQ(*permissions, row.expected) << row.text;
  }
  EXPECT_EQ(json::read_text<WorkspacePermissions>("[true,true,true,true,true,true,true,true]")
                .error()
                .message,
            "invalid length 8, expected fewer elements in array");
  // A default covers a right that is left out, not one sent as null.
  EXPECT_EQ(json::read_text<WorkspacePermissions>(R"({"view":null})").error().message,
            "invalid type: null, expected a boolean");
  EXPECT_EQ(json::read_text<WorkspacePermissions>(R"({"view":true,"view":true})").error().message,
            "duplicate field `view`");
}

TEST(WorkspaceList, OneBadSpaceFailsTheList) {
  // The two spaces differ only in root_id, so finding r2 at index 1 shows that the list keeps the
  // order of the text.
  auto two = json::read_text<WorkspaceList>(R"({"workspaces":[)" + space_with("") + "," +
                                            space_with(R"("root_id":"r2")") + "]}");
  ASSERT_TRUE(two) << two.error().message;
  // Must stop the test on a wrong size, because the next line indexes the second element.
  ASSERT_EQ(two->workspaces.size(), 2u);
  EXPECT_EQ(two->workspaces[1].root_id, NodeId("r2"));

  struct Row {
    std::string text;
    const char* message;
  };
  // The first row puts a valid space before one without a cursor, and the whole read still fails,
  // with the inner space's message. An empty array is the array form of the list with its one
  // element missing, not a list without spaces.
  const Row rows[] = {
      {R"({"workspaces":[)" + space_with("") +
           R"(,{"id":"w2","name":"V","role":"admin","permissions":{}}]})",
       "missing field `cursor`"},
      {"{}", "missing field `workspaces`"},
      {R"({"Workspaces":[]})", "missing field `workspaces`"},
      {R"({"workspaces":null})", "invalid type: null, expected a sequence"},
      {R"({"workspaces":[],"workspaces":[]})", "duplicate field `workspaces`"},
      {"[]", "invalid length 0, expected struct WorkspaceList with 1 element"},
      {"[[],1]", "invalid length 2, expected fewer elements in array"},
      {"null", "invalid type: null, expected struct WorkspaceList"},
  };
  for (const Row& row : rows) {
    auto list = json::read_text<WorkspaceList>(row.text);
    ASSERT_FALSE(list) << row.text;
    EXPECT_EQ(list.error().message, row.message) << row.text;
  }
  EXPECT_EQ(json::read_text<WorkspaceList>(R"({"workspaces":[],"extra":{"a":[]}})").value(),
            WorkspaceList{});
  // The outer array is the list itself and the inner one its workspaces member, here empty.
  EXPECT_EQ(json::read_text<WorkspaceList>("[[]]").value(), WorkspaceList{});
}

}  // namespace
}  // namespace corvessa::protocol
